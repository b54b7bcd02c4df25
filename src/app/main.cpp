/*
 * Hands the command line to runHourwell and returns its exit code.
 */
#include "Application.h"

int main(int argc, char** argv)
{
    return runHourwell(argc, argv);
}
