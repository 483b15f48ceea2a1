#include "app/program.h"

int main(int argc, char* argv[])
{
    return quorvex::runProgram(argc, argv);
}
