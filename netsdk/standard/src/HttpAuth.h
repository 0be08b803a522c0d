// Basic and Digest authentication (RFC 7617, RFC 7616 with qop=auth, and
// the older form without qop) for HTTP and RTSP requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standard {

struct Credentials {
    std::string user;
    std::string password;
};

struct AuthChallenge {
    enum class Scheme { kBasic, kDigest };
    Scheme scheme = Scheme::kBasic;
    std::map<std::string, std::string> params;  // names in lower case
    std::string Param(const std::string& name) const;
};

// The challenges of one WWW-Authenticate field (several may share a field).
std::vector<AuthChallenge> ParseChallenges(const std::string& field);

// Picks the strongest challenge we can answer among all the fields: Digest
// with MD5 or SHA-256 over Basic; nothing when none can be answered.
std::optional<AuthChallenge> ChooseChallenge(const std::vector<std::string>& fields);

// Answers one challenge: builds the Authorization field for each request,
// counting the nonce uses. Not thread-safe: one per connection.
class Authenticator {
public:
    Authenticator(const AuthChallenge& challenge, Credentials credentials);

    std::string Authorization(const std::string& method, const std::string& uri);
    // True when a later 401 says that the nonce was merely stale.
    static bool IsStale(const AuthChallenge& challenge);

    // For tests: the client nonce to use instead of a random one.
    void FixClientNonce(const std::string& cnonce) { m_fixedClientNonce = cnonce; }

private:
    std::string Hash(const std::string& text) const;

    AuthChallenge m_challenge;
    Credentials m_credentials;
    uint32_t m_nonceCount = 0;
    std::string m_fixedClientNonce;
};

}  // namespace standard
