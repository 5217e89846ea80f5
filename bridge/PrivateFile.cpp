#include "bridge/PrivateFile.h"

#include <sys/stat.h>

#include "platform/kernel/Files.h"

namespace orvela::bridge {

bool ReadSmallFile(const std::string& path, bool mustBePrivate, std::string& content,
                   std::string& error)
{
    content.clear();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    plat::File in;
    if (!in.OpenHost(path, plat::FileMode::OpenExisting)) {
        error = "cannot read " + path;
        return false;
    }
    const int permissions = in.Permissions();
    if (mustBePrivate && (permissions < 0 || (permissions & (S_IRGRP | S_IROTH)) != 0)) {
        error = path + " can be read by other users; make it private (chmod 600)";
        return false;
    }
    content.resize(kMaxPemBytes + 1);
    const int64_t got = in.Read(content.data(), content.size());
    if (got < 0 || size_t(got) > kMaxPemBytes) {
        error = got < 0 ? "cannot read " + path : path + " is longer than expected";
        content.assign(content.size(), '\0');
        content.clear();
        return false;
    }
    content.resize(size_t(got));
    return true;
}

}  // namespace orvela::bridge
