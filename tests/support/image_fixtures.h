#pragma once

#include <string>
#include <vector>

namespace qftest {

// Small images made in memory with the real encoders, so decoding tests need no committed binaries.
// Pixels are rows top to bottom, `channels` bytes each (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA).
std::vector<unsigned char> encodePng(int width, int height, const std::vector<unsigned char>& pixels,
                                     int channels);
// RGB pixels.
std::vector<unsigned char> encodeJpeg(int width, int height, const std::vector<unsigned char>& rgb,
                                      int quality = 95);
// RGBA pixels encoded losslessly, or RGB pixels encoded lossy.
std::vector<unsigned char> encodeWebpLossless(int width, int height, const std::vector<unsigned char>& rgba);
std::vector<unsigned char> encodeWebpLossy(int width, int height, const std::vector<unsigned char>& rgb);

// A folder below the temporary directory, removed with everything in it. Its name has no "-" so that
// it never holds a resolution marker such as "-hd".
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    // Writes bytes to path()/relative, making the folders on the way; returns the full path.
    std::string write(const std::string& relative, const std::vector<unsigned char>& bytes) const;

  private:
    std::string _path;
};

}  // namespace qftest
