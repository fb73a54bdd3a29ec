// However a request ends, no password, credential or cookie value comes to stand in a line below
// TRACE, in a failure text or in a status item. The fixture looks for those that every test has;
// here are those that only some messages and answers hold, and the lines at TRACE.
#include <gmock/gmock.h>

#include <functional>

#include "faults/fault_fixture.h"
#include "support/scripted_server.h"

namespace com::corvane::connectivity::plugins {
namespace {

using test_support::Connection;
using test_support::FakeHost;
using test_support::ScriptedServer;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr std::int32_t kTrace = 6;

// What no line may show, beside the fixture's own.
const std::vector<std::string> kSecrets = {
    Secrets::kPassword,         Secrets::kCredentials, Secrets::kCookie,   Secrets::kProxyPassword,
    Secrets::kProxyCredentials, Secrets::kJarCookie,   "token-of-message", "word-of-the-location",
    "word-of-the-path",         "value-of-the-field",
};

struct Ending {
  const char* name;
  std::string bytes;  // what the proxy sends to each request before it closes; ORIGIN: the server
  const char* path = "/path";
  const char* text = "";  // a part of the failure text; empty: there is an answer
  std::function<void(RequestMessage&)> spoil = [](RequestMessage&) {};

  friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

const std::string kSecretsOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const std::string kSetCookie = std::string("Set-Cookie: sid=") + Secrets::kJarCookie + "\r\n";
const std::string kLogin = "://visitor:word-of-the-location@";

std::string redirect(const std::string& status, const std::string& location) {
  return "HTTP/1.1 " + status + " Found\r\n" + kSetCookie + "Location: " + location +
         "\r\nContent-Length: 0\r\n\r\n";
}

const std::vector<Ending> kEndings = {
    {"Answer", "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Length: 0\r\n\r\n"},
    {"Refusal", "HTTP/1.1 401 Unauthorized\r\n" + kSetCookie + "Content-Length: 0\r\n\r\n"},
    {"UnknownCoding",
     "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Encoding: br\r\nContent-Length: 1\r\n\r\nx"},
    {"NoAnswer", "", "/path", "No message received"},
    {"CutHead", "HTTP/1.1 200 OK\r\n" + kSetCookie, "/path", "closed inside the response head"},
    {"BadField",
     std::string("HTTP/1.1 200 OK\r\nSet-Cookie sid=") + Secrets::kJarCookie + "\r\n\r\n", "/path",
     "Malformed header field"},
    {"BadStatusLine", kSetCookie + "\r\n", "/path", "Invalid status line"},
    {"CutBody", "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Length: 9\r\n\r\nhalf", "/path",
     "I/O error"},
    {"OtherHost", redirect("302", "http" + kLogin + "elsewhere/"), "/path", "different host/port"},
    {"OtherScheme", redirect("301", "https" + kLogin + "ORIGIN/"), "/path", "different schema"},
    {"RedirectCircle", redirect("308", "http" + kLogin + "ORIGIN/x"), "/path",
     "Maximum redirects exceeded"},
    {"LocationThatIsNone", redirect("302", "http" + kLogin + "127.0.0.1:none/"), "/path",
     "Bad URI syntax"},
    {"PathWithLogin", kSecretsOk, "http://visitor:word-of-the-path@elsewhere/x"},
    {"PathThatIsNone", "", "http://visitor:word-of-the-path@elsewhere:none/x", "Bad URI syntax"},
    {"UnknownRequestCoding", "", "/path", "Unsupported Content-Encoding",
     [](RequestMessage& message) { message.header("content-encoding", data_t("zip")); }},
    {"HeaderNameWithItsValue", "", "/path", "Invalid HTTP header name",
     [](RequestMessage& message) {
       message.header("authorization: Bearer token-of-message", data_t("x"));
     }},
    {"HeaderWithoutText", "", "/path", "Incorrect type in get",
     [](RequestMessage& message) {
       message.header("authorization", data_t(textMap({{"token-of-message", "x"}})));
     }},
    {"TwoSpellings", kSecretsOk, "/path", "",
     [](RequestMessage& message) {
       message.header("AUTHORIZATION", data_t("Bearer token-of-message"));
     }},
    {"PayloadThatIsNone", "", "/path", "payloads must be",
     [](RequestMessage& message) { message.payload(data_t("text")); }},
};

class SecretsTest : public FaultFixture, public testing::WithParamInterface<Ending> {
 public:
  static std::string nameOf(const testing::TestParamInfo<Ending>& info) { return info.param.name; }

 protected:
  static RequestMessage requestFor(const Ending& ending) {
    RequestMessage message("PUT", ending.path);
    message.header("authorization", data_t("Bearer token-of-message"));
    message.header("cookie", data_t("a=value-of-the-field"));
    ending.spoil(message);
    return message;
  }

  ScriptedServer::Script sendingAlways(std::string bytes) const {
    const std::size_t place = bytes.find("ORIGIN");
    if (place != std::string::npos) bytes.replace(place, 6, origin());
    return [bytes](Connection& connection) {
      if (connection.readRequest()) connection.trySend(bytes);
    };
  }

  static void expectNoSecretIn(const std::string& text) {
    for (const std::string& secret : kSecrets) EXPECT_THAT(text, Not(HasSubstr(secret)));
  }

  // One request; nothing of what can be read afterwards shows a secret.
  void performAndLook() {
    const Answer answer = perform(requestFor(GetParam()));

    EXPECT_THAT(answer.reason, HasSubstr(GetParam().text));
    expectNoSecretIn(answer.reason);
    expectNoSecretIn(answer.payload);
    for (const FakeHost::Line& line : host_.lines()) {
      if (line.level < kTrace) expectNoSecretIn(line.text);
    }
    for (const FakeHost::StatusCall& call : host_.statusCalls()) expectNoSecretIn(call.value);
  }
};

TEST_P(SecretsTest, StandInNoLineNoTextAndNoItem) {
  useWire(Wire::ThroughProxy);
  ScriptedServer proxy(sendingAlways(GetParam().bytes));
  create(proxy.port());

  performAndLook();

  configure("authenticationType", data_t("none"));  // the message's own credentials go out
  create(proxy.port());
  performAndLook();
  end();
}

TEST_P(SecretsTest, StandAtTraceInLinesOfThatLevelAlone) {
  useWire(Wire::ThroughProxy);
  ScriptedServer proxy(sendingAlways(GetParam().bytes));
  host_.setLogLevel(kTrace);
  create(proxy.port());

  performAndLook();

  end();
  host_.clearLines();  // the fixture looks at all of them
}

INSTANTIATE_TEST_SUITE_P(Faults, SecretsTest, testing::ValuesIn(kEndings), SecretsTest::nameOf);

using SecretsOnTheWayTest = SecretsTest;

TEST_P(SecretsOnTheWayTest, AreSentAndShownAtTrace) {
  useWire(Wire::ThroughProxy);
  ScriptedServer proxy(sendingAlways(GetParam().bytes));
  host_.setLogLevel(kTrace);
  create(proxy.port());

  perform(requestFor(GetParam()));

  const std::string request = proxy.waitForRequests(1).front().raw;
  const std::string login = std::string("Basic ") + Secrets::kCredentials;
  const std::string proxyLogin = std::string("Basic ") + Secrets::kProxyCredentials;
  EXPECT_THAT(request, HasSubstr("\r\nauthorization: " + login + "\r\n"));
  EXPECT_THAT(request, HasSubstr("\r\nProxy-Authorization: " + proxyLogin + "\r\n"));
  EXPECT_THAT(request, HasSubstr("value-of-the-field"));
  EXPECT_THAT(request, HasSubstr(Secrets::kCookie));
  EXPECT_THAT(host_.textsAt(kTrace),
              Contains(HasSubstr("request header authorization = " + login)));
  EXPECT_THAT(host_.textsAt(kTrace), Contains(HasSubstr(Secrets::kCookie)));
  EXPECT_THAT(host_.textsAt(kTrace), Contains(HasSubstr(Secrets::kJarCookie)));

  end();
  host_.clearLines();
}

INSTANTIATE_TEST_SUITE_P(Faults, SecretsOnTheWayTest, testing::Values(kEndings.front()),
                         SecretsOnTheWayTest::nameOf);

using TunnelSecretsTest = SecretsTest;

TEST_P(TunnelSecretsTest, GoToTheProxyAloneAndStandInNoText) {
  useWire(Wire::OverTunnel);
  ScriptedServer proxy(sendingAlways(GetParam().bytes));
  create(proxy.port());

  performAndLook();

  for (const auto& request : proxy.waitForRequests(2)) {
    EXPECT_THAT(request.raw, HasSubstr(Secrets::kProxyCredentials));
    EXPECT_THAT(request.raw, Not(HasSubstr(Secrets::kCredentials)));
    EXPECT_THAT(request.raw, Not(HasSubstr(Secrets::kCookie)));
  }
  end();
}

const std::vector<Ending> kTunnelEndings = {
    {"Refusal",
     "HTTP/1.1 407 Proxy Authentication Required\r\n" + kSetCookie + "Content-Length: 0\r\n\r\n",
     "/path", "Cannot establish proxy connection: Proxy Authentication Required"},
    {"NoAnswer", "", "/path", "No message received"},
};

INSTANTIATE_TEST_SUITE_P(Faults, TunnelSecretsTest, testing::ValuesIn(kTunnelEndings),
                         TunnelSecretsTest::nameOf);

}  // namespace
}  // namespace com::corvane::connectivity::plugins
