/*
 * Hands the arguments to runMain, whose result becomes the exit status.
 */
#include "app/command_line.h"

int main(int argc, char** argv) { return debpublish::runMain(argc, argv); }
