// Writes the forward-addition data set of forward_data.h to the file named
// on the command line (tools/forward_order_reference.R reads it).
//
//   build/forward_data FORWARD.DAT
#include <cstdio>

#include "forward_data.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: forward_data FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string text = forward_data::DataText();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
