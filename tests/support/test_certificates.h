// SPDX-License-Identifier: GPL-3.0-or-later
// Certificates for TLS tests, made with the openssl command at run time in a fresh folder.
//
// A test CA signs the server certificates; a second CA, which no client trusts, signs one more.
// Every certificate uses the one server key. Names and addresses: "localhost", 127.0.0.1 and ::1
// unless said otherwise. Every run of openssl is bounded; the destructor removes the folder.
//
// Plain C++ (no Qt, no GoogleTest).
#pragma once

#include <string>

class TestCertificates
{
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // Makes every file below. False on failure; error() then says why.
    [[nodiscard]] bool make();

    // The test CA's certificate: the trust store handed to the client.
    std::string ca_file() const
    {
        return dir_ + "/ca.pem";
    }
    // The key of every server certificate.
    std::string key_file() const
    {
        return dir_ + "/server.key";
    }
    // Signed by the test CA, valid now, for localhost, 127.0.0.1 and ::1.
    std::string good_file() const
    {
        return dir_ + "/good.pem";
    }
    // The same, signed by the second CA, which the client does not know.
    std::string unknown_ca_file() const
    {
        return dir_ + "/unknown-ca.pem";
    }
    // Signed by the test CA, valid now, but only for mail.example.test.
    std::string wrong_name_file() const
    {
        return dir_ + "/wrong-name.pem";
    }
    // Signed by the test CA for the right names, valid only in January 2020.
    std::string expired_file() const
    {
        return dir_ + "/expired.pem";
    }

    const std::string &error() const
    {
        return error_;
    }

  private:
    bool run(const std::string &arguments);
    std::string dir_;
    std::string error_;
};
