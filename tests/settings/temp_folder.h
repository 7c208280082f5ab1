// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Makes a uniquely named folder on construction and, on destruction, deletes the files in it and
// then the folder. path_ stays empty when creation fails, so a test checks ok() before it uses
// path() or file(). The two free functions below read and write whole files as raw bytes, so a
// test can compare contents exactly.
class TempFolder
{
  public:
    TempFolder()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/varnok-settings-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable copy ended by a
        // zero byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr)
            path_ = name.data();
    }
    ~TempFolder()
    {
        if (path_.empty())
            return;
        // A test may have changed the folder's mode; without these owner bits the listing and
        // unlinking below could fail.
        chmod(path_.c_str(), 0700);
        for (const std::string &entry : entries())
            unlink((path_ + "/" + entry).c_str());
        rmdir(path_.c_str());
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool ok() const
    {
        return !path_.empty();
    }
    const std::string &path() const
    {
        return path_;
    }
    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }

    // The names in the folder, without "." and "..".
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR *dir = opendir(path_.c_str());
        if (dir == nullptr)
            return names;
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        return names;
    }

  private:
    std::string path_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
