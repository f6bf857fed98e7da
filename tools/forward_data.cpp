// Writes the forward-addition data set of forward_data.h to the file named
// on the command line (tools/forward_order_reference.R reads it), or with
// "underflow" the data set of the underflowed P-values
// (tools/underflow_reference.R reads that one).
//
//   build/forward_data FORWARD.DAT
//   build/forward_data UNDERFLOW.DAT underflow
#include <cstdio>

#include "forward_data.h"

int main(int argc, char** argv)
{
    const bool underflow = argc == 3 && std::string(argv[2]) == "underflow";
    if (argc != 2 && !underflow) {
        std::fprintf(stderr, "usage: forward_data FILE [underflow]\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string text = underflow ? forward_data::UnderflowDataText() : forward_data::DataText();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
