/*
 * Reads WWW-Authenticate fields, picks a challenge and answers it. ParseChallenges splits a field
 * into schemes and their parameters, ChooseChallenge passes over what can't be answered and ranks
 * the rest, and an Authenticator made from the winner builds an Authorization value per request.
 * Its nonce count goes on from call to call, so a value is meant for one request. Parameter names
 * are stored in lower case while values stay as received, which is why they are lowered at each
 * comparison.
 */
#include "HttpAuth.h"

#include "MessageHead.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cctype>
#include <cstdio>

namespace standard {

namespace {

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void SkipSpaceAndCommas(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
}

std::string ReadToken(const std::string& text, size_t& at) {
    const size_t begin = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != ',' && text[at] != '=') ++at;
    return text.substr(begin, at - begin);
}

// Reads a quoted string or a bare word. Commas inside quotes belong to the value, so
// qop="auth,auth-int" stays one parameter; a backslash is dropped and the character after it kept.
// A string without its closing quote runs to the end of the field.
std::string ReadValue(const std::string& text, size_t& at) {
    if (at < text.size() && text[at] == '"') {
        std::string value;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            value.push_back(text[at]);
        }
        if (at < text.size()) ++at;
        return value;
    }
    const size_t begin = at;
    while (at < text.size() && text[at] != ',' && text[at] != ' ' && text[at] != '\t') ++at;
    return text.substr(begin, at - begin);
}

// Escapes quotes and backslashes, so a"b becomes "a\"b", and leaves out CR and LF, which would
// otherwise end the header line inside the value.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        if (c == '\r' || c == '\n') continue;
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// A challenge that names no algorithm counts as MD5, hence the empty string.
bool AnswerableAlgorithm(const std::string& algorithm) {
    const std::string lower = Lowered(algorithm);
    return lower.empty() || lower == "md5" || lower == "md5-sess" || lower == "sha-256" || lower == "sha-256-sess";
}

// Compares whole list elements: "auth-int, auth" passes on its second element, "auth-int" alone
// does not.
bool OffersAuthQop(const std::string& qop) {
    size_t at = 0;
    while (at < qop.size()) {
        size_t comma = qop.find(',', at);
        if (comma == std::string::npos) comma = qop.size();
        if (EqualsIgnoringCase(Trim(qop.substr(at, comma - at)), "auth")) return true;
        at = comma + 1;
    }
    return false;
}

}  // namespace

std::string AuthChallenge::Param(const std::string& name) const {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

// The field Digest realm="a", nonce="b", Basic realm="c" gives two challenges: a word followed by
// an equals sign is stored in the latest challenge, any other word starts a new one.
std::vector<AuthChallenge> ParseChallenges(const std::string& field) {
    std::vector<AuthChallenge> challenges;
    size_t at = 0;
    while (at < field.size()) {
        SkipSpaceAndCommas(field, at);
        const std::string word = ReadToken(field, at);
        // Nothing was read: the text is at its end or at a stray equals sign. Without the step
        // forward the loop would stay here.
        if (word.empty()) {
            ++at;
            continue;
        }
        if (at < field.size() && field[at] == '=') {  // a parameter of the challenge before it
            ++at;
            const std::string value = ReadValue(field, at);
            if (!challenges.empty()) challenges.back().params[Lowered(word)] = value;
            continue;
        }
        AuthChallenge challenge;
        const std::string scheme = Lowered(word);
        if (scheme == "digest") challenge.scheme = AuthChallenge::Scheme::kDigest;
        else if (scheme == "basic") challenge.scheme = AuthChallenge::Scheme::kBasic;
        else {
            // An unknown scheme: its parameters go to a challenge we skip.
            challenge.scheme = AuthChallenge::Scheme::kBasic;
            challenge.params["unknown-scheme"] = scheme;
        }
        challenges.push_back(std::move(challenge));
    }
    return challenges;
}

// Basic is kept aside and used only when no digest qualifies, wherever the fields list it. Among
// equals the first one wins.
std::optional<AuthChallenge> ChooseChallenge(const std::vector<std::string>& fields) {
    std::optional<AuthChallenge> basic;
    std::optional<AuthChallenge> digest;
    for (const std::string& field : fields) {
        for (AuthChallenge& challenge : ParseChallenges(field)) {
            if (!challenge.Param("unknown-scheme").empty()) continue;
            if (challenge.scheme == AuthChallenge::Scheme::kBasic) {
                if (!basic) basic = challenge;
                continue;
            }
            // A digest needs a nonce and an algorithm that Hash can compute; passing over the
            // others leaves Basic or another digest to be chosen.
            if (challenge.Param("nonce").empty() || !AnswerableAlgorithm(challenge.Param("algorithm"))) continue;
            const std::string qop = challenge.Param("qop");
            if (!qop.empty() && !OffersAuthQop(qop)) continue;  // auth-int only
            // The strongest digest first: SHA-256 over MD5.
            const bool sha = Lowered(challenge.Param("algorithm")).rfind("sha-256", 0) == 0;
            const bool haveSha = digest && Lowered(digest->Param("algorithm")).rfind("sha-256", 0) == 0;
            if (!digest || (sha && !haveSha)) digest = challenge;
        }
    }
    if (digest) return digest;
    return basic;
}

Authenticator::Authenticator(const AuthChallenge& challenge, Credentials credentials)
    : m_challenge(challenge), m_credentials(std::move(credentials)) {}

bool Authenticator::IsStale(const AuthChallenge& challenge) {
    return Lowered(challenge.Param("stale")) == "true";
}

// The prefix test covers SHA-256-sess too; the other algorithms are hashed with MD5. The hex is in
// lower case, which matters because Authorization hashes some of these texts again.
std::string Authenticator::Hash(const std::string& text) const {
    const bool sha = Lowered(m_challenge.Param("algorithm")).rfind("sha-256", 0) == 0;
    const QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       sha ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

std::string Authenticator::Authorization(const std::string& method, const std::string& uri) {
    if (m_challenge.scheme == AuthChallenge::Scheme::kBasic) {
        const std::string pair = m_credentials.user + ":" + m_credentials.password;
        return "Basic " + QByteArray(pair.data(), static_cast<qsizetype>(pair.size())).toBase64().toStdString();
    }
    const std::string realm = m_challenge.Param("realm");
    const std::string nonce = m_challenge.Param("nonce");
    const std::string algorithm = m_challenge.Param("algorithm");
    const bool withQop = !m_challenge.Param("qop").empty();
    std::string cnonce = m_fixedClientNonce;
    if (cnonce.empty()) {
        char text[17];
        std::snprintf(text, sizeof text, "%08x%08x", QRandomGenerator::system()->generate(),
                      QRandomGenerator::system()->generate());
        cnonce = text;
    }
    char count[9];
    // Counted up before printing, so the first request with this nonce carries 00000001. With qop
    // the same text goes into the hash and into nc, and the two must agree.
    std::snprintf(count, sizeof count, "%08x", ++m_nonceCount);
    std::string ha1 = Hash(m_credentials.user + ":" + realm + ":" + m_credentials.password);
    // MD5-sess has eight characters, of which the last five are compared. The size test comes
    // first so that the subtraction can't wrap below zero for a short name such as MD5.
    if (Lowered(algorithm).size() > 5 && Lowered(algorithm).substr(Lowered(algorithm).size() - 5) == "-sess")
        ha1 = Hash(ha1 + ":" + nonce + ":" + cnonce);
    const std::string ha2 = Hash(method + ":" + uri);
    const std::string response = withQop ? Hash(ha1 + ":" + nonce + ":" + count + ":" + cnonce + ":auth:" + ha2)
                                         : Hash(ha1 + ":" + nonce + ":" + ha2);
    std::string field = "Digest username=" + Quoted(m_credentials.user) + ", realm=" + Quoted(realm) +
                        ", nonce=" + Quoted(nonce) + ", uri=" + Quoted(uri) + ", response=\"" + response + "\"";
    if (!algorithm.empty()) field += ", algorithm=" + algorithm;
    if (!m_challenge.Param("opaque").empty()) field += ", opaque=" + Quoted(m_challenge.Param("opaque"));
    if (withQop) field += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce + "\"";
    return field;
}

}  // namespace standard
