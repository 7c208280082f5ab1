// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_certificates.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

namespace {

// Builds a set of keys and certificates by running openssl in a temporary folder that lives as
// long as the object. make() first writes the small configuration files, then issues the commands
// through run(), each relying on files left by the ones before. The two self-signed authorities
// and the single server request must exist before the four server certificates can be signed. The
// openssl.log that error messages point to disappears with the folder.
const char OPENSSL[] = "/usr/bin/openssl";
// The longest one openssl run may take.
const int RUN_LIMIT_SECONDS = 60;

// Called by nftw for each entry; remove() takes both files and empty folders, and a nonzero result
// ends the walk.
int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs even after a short write, and its result counts because buffered data may fail
    // only there.
    return fclose(f) == 0 && ok;
}

} // namespace

TestCertificates::TestCertificates()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnok-certs-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path. On failure dir_
    // stays empty, which make() reports and the destructor skips.
    if (mkdtemp(pattern.data()))
        dir_ = pattern;
}

TestCertificates::~TestCertificates()
{
    // FTW_DEPTH visits the contents before their folder, which is empty by the time it is removed;
    // FTW_PHYS keeps the walk from following symbolic links.
    if (!dir_.empty())
        nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool TestCertificates::run(const std::string &arguments)
{
    // The folder name comes from mkdtemp: no characters the shell would read.
    std::string command = "cd '" + dir_ + "' && timeout " + std::to_string(RUN_LIMIT_SECONDS) +
                          " " + OPENSSL + " " + arguments + " >>openssl.log 2>&1";
    // Nonzero covers a failing openssl, a run cut off by timeout and a shell that could not start.
    if (system(command.c_str()) != 0) {
        error_ = "openssl " + arguments + " failed; see " + dir_ + "/openssl.log";
        return false;
    }
    return true;
}

bool TestCertificates::make()
{
    if (dir_.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    // -nodes leaves the keys unencrypted, so no command stops to ask for a passphrase.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string names = "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n";
    // The ca command needs its index file to exist, even with no entries, and takes the next
    // serial number from the serial file. The policy asks only for a common name, which the server
    // request has.
    if (!write_text(dir_ + "/names.cnf", names) ||
        !write_text(dir_ + "/wrong.cnf", "subjectAltName=DNS:mail.example.test\n") ||
        !write_text(dir_ + "/serial", "1000\n") || !write_text(dir_ + "/index", "") ||
        !write_text(dir_ + "/ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = index\n"
                                      "new_certs_dir = .\nserial = serial\ndefault_md = sha256\n"
                                      "policy = any\n[any]\ncommonName = supplied\n")) {
        error_ = "cannot write into " + dir_;
        return false;
    }
    // The chain stops at the first failure, so error_ names the command that failed. The server
    // certificates all come from server.csr and differ in signer, extension file or dates. The
    // last one uses ca because it is given exact start and end dates, where the x509 runs give a
    // number of days from now.
    return run("req -x509 " + ec +
               " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Varnok Test CA'") &&
           run("req -x509 " + ec +
               " -keyout other.key -out other.pem -days 2 -subj '/CN=Unknown Test CA'") &&
           run("req " + ec + " -keyout server.key -out server.csr -subj '/CN=localhost'") &&
           run("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2 "
               "-extfile names.cnf -out good.pem") &&
           run("x509 -req -in server.csr -CA other.pem -CAkey other.key -set_serial 2 -days 2 "
               "-extfile names.cnf -out unknown-ca.pem") &&
           run("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 2 "
               "-extfile wrong.cnf -out wrong-name.pem") &&
           run("ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in server.csr "
               "-startdate 20200101000000Z -enddate 20200201000000Z -extfile names.cnf "
               "-out expired.pem");
}
