// pack_assets: writes the packed asset file the asset manager serves as an application package.
//
//   pack_assets FOLDER OUTPUT
#include <cstdio>
#include <string>

#include "ndk/asset_manager.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_assets FOLDER OUTPUT\n");
        return 2;
    }
    std::string error;
    if (!ndk::AssetManager::pack(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "pack_assets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
