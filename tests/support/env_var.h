#pragma once

#include <cstdlib>
#include <string>

namespace qftest {

// Sets an environment variable (or, given nullptr, unsets it) for the guard's lifetime, then puts back
// what the process had, set or not, also when an assertion ends the test early.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        if (_had) _old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (_had)
            ::setenv(_name.c_str(), _old.c_str(), 1);
        else
            ::unsetenv(_name.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    std::string _name;
    bool _had = false;
    std::string _old;
};

}  // namespace qftest
