#pragma once

namespace internal {

// An open file descriptor of a sound, shared by the file's info and the streaming players that read it,
// so that it stays open while any of them lives.
class AssetFd {
  public:
    explicit AssetFd(int fd) : _fd(fd) {}
    ~AssetFd();
    AssetFd(const AssetFd&) = delete;
    AssetFd& operator=(const AssetFd&) = delete;

    int getFd() const { return _fd; }

  private:
    int _fd;
};

}  // namespace internal
