#include "tools/stems/StemTool.h"

int main(int argc, char* argv[])
{
    return zorvan::runStemTool(argc, argv, stemnet::separation_inference);
}
