// zorvan-stems with a pass-through in place of the network: the whole command line, the
// loader, the driver and the writer, with every stem equal to the mix. The command-line
// tests run this program so that they stay cheap.
#include "tools/stems/PassThroughSeparation.h"
#include "tools/stems/StemTool.h"

int main(int argc, char* argv[])
{
    return zorvan::runStemTool(argc, argv, zorvan::passThroughSeparation);
}
