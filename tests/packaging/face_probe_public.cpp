// Built with the view of a folder above the client, it must build: the client's face.
#include "client/repo_client.h"
