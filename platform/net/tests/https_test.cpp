// Certificate checks of HTTPS requests, against a TLS server in this process whose
// certificate is issued by a CA made for the test.
#include "platform/net/http.h"
#include "platform/testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {


// Lets unique_ptr release the key through OpenSSL's own function, as delete would be wrong for it.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Builds the extension from its text form. The context names the issuer and subject certificates
// because some values are computed from them. X509_add_ext stores a copy, so the local extension
// is freed whether or not adding it worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for subject `name` with key `key`, signed by issuer (self-signed when null).
Cert MakeCert(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
              long serial) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day ahead, so a small clock difference does no harm.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // The subject has to be filled in by now, since a self-signed certificate takes it as its
    // issuer name too.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert.get();
    // An issuer needs CA:TRUE and the right to sign certificates for a chain through it to verify.
    // The leaf carries its address as an alternative name, which is what a client compares with
    // the host of the URL.
    bool ok = ca ? AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                       AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign")
                 : AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
                       AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    // "hash" is computed from the certificate's public key, so the key must be set before this.
    ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's size, or 0 on failure.
    ok = ok && X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0;
    return ok ? std::move(cert) : nullptr;
}

class HttpsTest : public ::testing::Test {
protected:
    // Each step needs the one before: the CA signs the leaf, its file is what the client is told
    // to trust, and the server presents the leaf.
    void SetUp() override {
        caKey_.reset(EVP_EC_gen("P-256"));
        leafKey_.reset(EVP_EC_gen("P-256"));
        ASSERT_TRUE(caKey_ && leafKey_);
        caCert_ = MakeCert("Veloranet Test CA", caKey_.get(), nullptr, nullptr, true, 1);
        ASSERT_TRUE(caCert_);
        leafCert_ = MakeCert("127.0.0.1", leafKey_.get(), caCert_.get(), caKey_.get(), false, 2);
        ASSERT_TRUE(leafCert_);

        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
        caFile_ = dir_ + "/ca.pem";
        std::FILE* f = std::fopen(caFile_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(PEM_write_X509(f, caCert_.get()), 1);
        // Closing writes out the buffered text, so the client finds the complete file.
        std::fclose(f);

        server_ = std::make_unique<httplib::SSLServer>(leafCert_.get(), leafKey_.get());
        ASSERT_TRUE(server_->is_valid());
        server_->Get("/tls", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secure", "text/plain");
        });
        // Binding happens before the thread starts, so the port is known to Url() once SetUp is
        // done.
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no thread yet.
        if (thread_.joinable()) {
            while (!server_->is_running()) std::this_thread::yield();
            // Reached only once the server is running: a stop() that came before that would have
            // no effect, and the join would hang.
            server_->stop();
            thread_.join();
        }
    }

    std::string Url(const std::string& host) const {
        return "https://" + host + ":" + std::to_string(port_) + "/tls";
    }

    Key caKey_, leafKey_;
    Cert caCert_, leafCert_;
    vln::testing::ScratchFolder scratch_{"https"};
    std::string dir_, caFile_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HttpsTest, CertificatesAreVerifiedAgainstTheSystemAndTheExtraCa) {
    struct Case {
        const char* name;
        std::string host;
        std::string extraCa;
        net::Stage stage;
    };
    const std::vector<Case> cases = {
        {"issuer not trusted", "127.0.0.1", "", net::Stage::Connect},
        {"issuer trusted through the extra CA file", "127.0.0.1", caFile_, net::Stage::Complete},
        {"name does not match the certificate", "localhost", caFile_, net::Stage::Connect},
        {"extra CA file missing", "127.0.0.1", dir_ + "/none.pem", net::Stage::Connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::Request r;
        r.url = Url(c.host);
        r.settings.extra_ca_file = c.extraCa;
        const net::Response res = net::Perform(r);
        EXPECT_EQ(res.stage, c.stage) << res.error;
        // Certificate failures belong to the Connect stage: no HTTP answer was received, so the
        // status is 0 and the body empty.
        EXPECT_EQ(res.status, c.stage == net::Stage::Complete ? 200 : 0);
        EXPECT_EQ(res.body, c.stage == net::Stage::Complete ? "secure" : "");
    }
}

}  // namespace
