// Writes the registry extract of registry_data.h to the file named on the
// command line: the tests' 200000 records of 10 covariates, or as many
// records and covariates (10 or 20) as given, for the benchmark
// (tools/registry_bench.sh) and the R scripts that read the same file.
//
//   build/registry_data REGISTRY.DAT [RECORDS [COVARIATES]]
#include <cstdio>
#include <cstdlib>

#include "registry_data.h"

int main(int argc, char** argv)
{
    const int records = argc > 2 ? std::atoi(argv[2]) : registry_data::TestRecords;
    const int covariates = argc > 3 ? std::atoi(argv[3]) : registry_data::TestCovariates;
    if (argc < 2 || argc > 4 || records < 1 || (covariates != 10 && covariates != 20)) {
        std::fprintf(stderr, "usage: registry_data FILE [RECORDS [COVARIATES (10 or 20)]]\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string text = registry_data::DataText(records, covariates);
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
