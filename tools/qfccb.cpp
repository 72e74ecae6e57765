// qfccb: compiles scene-file sources (JSON after the rapidccb schema) into ".ccb" files.
//   qfccb SOURCE.json OUTPUT.ccb
//   qfccb --schema        prints the schema the tool was built with
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/ccb_compiler.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--schema") == 0) {
        std::fputs(qfccb::kSchemaText, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE.json OUTPUT.ccb | --schema\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!qfccb::compileFile(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "qfccb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
