// Users' certificates signed by a server's key in a temporary folder, and checked the way a
// hub and a chat connection check them.
#include "platform/PeerCertificate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <string>

#include "platform/PeerIdentity.h"
#include "platform/TlsIdentity.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace {

// Two servers with folders, and so keys, of their own, and one user's identity. A certificate from
// the second server stands in for one that the first never signed.
class PeerCertificateTest : public testing::Test {
  protected:
    // Gives a null certificate unless the signer's answer holds exactly one, so a failed signing
    // shows up as a name that is not proven.
    QSslCertificate SignedFor(const TlsIdentity& signer, const std::string& name,
                              const PeerIdentity& identity) {
        const QByteArray pem = signer.SignPeer(name, identity.PublicKeyPem());
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
        return certificates.size() == 1 ? certificates.front() : QSslCertificate();
    }

    // The folders come before the identities because LoadOrMake is given their paths while the
    // members are being initialised.
    TempFolder folder;
    TempFolder otherFolder;
    const TlsIdentity server = TlsIdentity::LoadOrMake(folder.Path());
    const TlsIdentity otherServer = TlsIdentity::LoadOrMake(otherFolder.Path());
    PeerIdentity user;
};

TEST_F(PeerCertificateTest, ANameOfAnyBytesIsProvenExactly) {
    // The length is given for the fourth name because it starts with a zero byte, which would
    // otherwise end it at once. The empty name must come back as an empty string, which differs
    // from nullopt, the answer for nothing proven.
    const std::string names[] = {
        "bob",
        Gbk("王小明"),
        "a%b c:/?#",
        std::string("\x00\x11\x12\xff", 4),
        std::string(200, 'n'),
        "",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(PeerCertificate::ProvenName(SignedFor(server, name, user), server.Certificate()),
                  name);
    }
}

TEST_F(PeerCertificateTest, StandsForHalfADayFromAFewMinutesAgo) {
    const QSslCertificate certificate = SignedFor(server, "bob", user);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A start slightly in the past lets a machine whose clock runs a little behind accept a fresh
    // certificate. The start must lie within the last 600 seconds; the end may be off by 60, which
    // covers the time between signing and reading the clock.
    EXPECT_LT(certificate.effectiveDate(), now);
    EXPECT_GT(certificate.effectiveDate(), now.addSecs(-10 * 60));
    EXPECT_NEAR(static_cast<double>(now.secsTo(certificate.expiryDate())),
                static_cast<double>(PeerCertificate::ValiditySeconds), 60.0);
}

TEST_F(PeerCertificateTest, ProvesNothingWithoutTheRightSignerOrName) {
    const QSslCertificate elsewhere = SignedFor(otherServer, "bob", user);
    // Makes sure that signing worked, so the refusal below is due to the signer and not to a null
    // certificate.
    ASSERT_FALSE(elsewhere.isNull());
    EXPECT_EQ(PeerCertificate::ProvenName(elsewhere, server.Certificate()), std::nullopt);
    // The server's own certificate is signed by its key but names no user.
    EXPECT_EQ(PeerCertificate::ProvenName(server.Certificate(), server.Certificate()),
              std::nullopt);
    EXPECT_EQ(PeerCertificate::ProvenName(QSslCertificate(), server.Certificate()), std::nullopt);
    EXPECT_EQ(PeerCertificate::ProvenName(SignedFor(server, "bob", user), QSslCertificate()),
              std::nullopt);
}

TEST_F(PeerCertificateTest, AnUnreadablePublicKeyGetsNoCertificate) {
    EXPECT_TRUE(server.SignPeer("bob", "not a key").isEmpty());
    EXPECT_TRUE(server.SignPeer("bob", "").isEmpty());
}

TEST_F(PeerCertificateTest, AnIdentityTakesOnlyACertificateForItsOwnKey) {
    PeerIdentity other;
    // Signed by the right server for the right name, but over another identity's key: the key
    // alone decides here.
    EXPECT_FALSE(user.Certify(server.SignPeer("bob", other.PublicKeyPem()).toStdString()));
    EXPECT_FALSE(
        user.Certify("-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n"));
    // Refused certificates must leave the identity uncertified, and the good one after them must
    // still be taken.
    EXPECT_FALSE(user.Certified());
    EXPECT_TRUE(user.Certify(server.SignPeer("bob", user.PublicKeyPem()).toStdString()));
    EXPECT_TRUE(user.Certified());
    // Every run has a key of its own.
    EXPECT_NE(user.PublicKeyPem(), other.PublicKeyPem());
}

}  // namespace
