// Built with the view of a folder above the client, it must fail: the client's reading of an
// answer is its own.
#include "client/answer.h"
