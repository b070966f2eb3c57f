/*
 * Starts the run; its result becomes the exit status of the process.
 */
#include "ground/system.h"
#include "run/run.h"

int main(int argc, char** argv)
{
    arguments_as_utf8(argc, argv);
    return run(argc, argv);
}
