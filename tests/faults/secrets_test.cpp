// However a request ends, no password, credential or cookie value comes to stand in a line below
// TRACE, in a failure text or in a status item.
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

// In Base64: "gateway:pw-of-gateway" and "visitor:pw-of-visitor".
constexpr char kServerLogin[] = "Z2F0ZXdheTpwdy1vZi1nYXRld2F5";
constexpr char kProxyLogin[] = "dmlzaXRvcjpwdy1vZi12aXNpdG9y";

// What no line may show.
const std::vector<std::string> kSecrets = {
    "pw-of-gateway", kServerLogin,   "pw-of-visitor",    kProxyLogin,      "token-of-message",
    "cookie-of-map", "cookie-field", "cookie-of-server", "pw-of-location", "pw-of-path",
};

struct Ending {
  const char* name;
  std::string bytes;  // what the proxy sends to each request; then it closes
  const char* path = "/path";
  const char* text = "";  // a part of the failure text; empty: there is an answer
  std::function<void(RequestMessage&)> spoil = [](RequestMessage&) {};

  friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

const std::string kSetCookie = "Set-Cookie: sid=cookie-of-server; Path=/\r\n";
const std::string kLocation = "Location: http://visitor:pw-of-location@";

const std::vector<Ending> kEndings = {
    {"Answer", "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Length: 0\r\n\r\n"},
    {"Refusal", "HTTP/1.1 401 Unauthorized\r\n" + kSetCookie + "Content-Length: 0\r\n\r\n"},
    {"UnknownCoding",
     "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Encoding: br\r\nContent-Length: 1\r\n\r\nx"},
    {"NoAnswer", "", "/path", "No message received"},
    {"CutHead", "HTTP/1.1 200 OK\r\n" + kSetCookie, "/path", "closed inside the response head"},
    {"BadField", "HTTP/1.1 200 OK\r\nSet-Cookie sid=cookie-of-server\r\n\r\n", "/path",
     "Malformed header field"},
    {"BadStatusLine", "Set-Cookie: sid=cookie-of-server\r\n\r\n", "/path", "Invalid status line"},
    {"CutBody", "HTTP/1.1 200 OK\r\n" + kSetCookie + "Content-Length: 9\r\n\r\nhalf", "/path",
     "I/O error"},
    {"OtherHost", "HTTP/1.1 302 Found\r\n" + kLocation + "elsewhere/\r\nContent-Length: 0\r\n\r\n",
     "/path", "different host/port"},
    {"OtherScheme",
     "HTTP/1.1 301 Moved\r\nLocation: https://visitor:pw-of-location@127.0.0.1:8080/\r\n"
     "Content-Length: 0\r\n\r\n",
     "/path", "different schema"},
    {"RedirectCircle",
     "HTTP/1.1 308 Moved\r\n" + kSetCookie + kLocation +
         "127.0.0.1:8080/x\r\nContent-Length: 0\r\n\r\n",
     "/path", "Maximum redirects exceeded"},
    {"LocationThatIsNone",
     "HTTP/1.1 302 Found\r\n" + kLocation + "127.0.0.1:none/\r\nContent-Length: 0\r\n\r\n", "/path",
     "Bad URI syntax"},
    {"PathWithLogin", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     "http://visitor:pw-of-path@elsewhere/x"},
    {"PathThatIsNone", "", "http://visitor:pw-of-path@elsewhere:none/x", "Bad URI syntax"},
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
    {"TwoSpellings", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "/path", "",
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
  static map_t login(const char* user, const char* password) {
    map_t map = textMap({{"username", user}, {"password", password}});
    map.insert(data_t("authenticationType"), data_t("HTTP_BASIC"));
    return map;
  }

  void createBehind(const ScriptedServer& proxy) {
    map_t proxyMap;
    proxyMap.insert(data_t("host"), data_t("127.0.0.1"));
    proxyMap.insert(data_t("port"), data_t(std::int64_t{proxy.port()}));
    proxyMap.insert(data_t("authentication"), data_t(login("visitor", "pw-of-visitor")));
    configure("proxy", data_t(std::move(proxyMap)));
    create(8080);
  }

  static RequestMessage requestFor(const Ending& ending) {
    RequestMessage message("PUT", ending.path);
    message.header("authorization", data_t("Bearer token-of-message"));
    message.header("cookie", data_t("a=cookie-field"));
    message.http("cookies", data_t(textMap({{"b", "cookie-of-map"}})));
    ending.spoil(message);
    return message;
  }

  static ScriptedServer::Script sending(const std::string& bytes) {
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
  ScriptedServer proxy(sending(GetParam().bytes));
  createBehind(proxy);

  performAndLook();

  configure("authentication", data_t(login("gateway", "pw-of-gateway")));
  createBehind(proxy);
  performAndLook();
}

TEST_P(SecretsTest, StandAtTraceInLinesOfThatLevelAlone) {
  ScriptedServer proxy(sending(GetParam().bytes));
  host_.setLogLevel(kTrace);
  configure("authentication", data_t(login("gateway", "pw-of-gateway")));
  createBehind(proxy);

  performAndLook();
}

INSTANTIATE_TEST_SUITE_P(Faults, SecretsTest, testing::ValuesIn(kEndings), SecretsTest::nameOf);

using SecretsOnTheWayTest = SecretsTest;

TEST_P(SecretsOnTheWayTest, AreSentAndShownAtTrace) {
  ScriptedServer proxy(sending(GetParam().bytes));
  host_.setLogLevel(kTrace);
  configure("authentication", data_t(login("gateway", "pw-of-gateway")));
  createBehind(proxy);

  perform(requestFor(GetParam()));

  const std::string request = proxy.waitForRequests(1).front().raw;
  const std::string login = std::string("Basic ") + kServerLogin;
  EXPECT_THAT(request, HasSubstr("\r\nauthorization: " + login + "\r\n"));
  EXPECT_THAT(request, HasSubstr(std::string("\r\nProxy-Authorization: Basic ") + kProxyLogin));
  EXPECT_THAT(request, HasSubstr("cookie-field"));
  EXPECT_THAT(request, HasSubstr("cookie-of-map"));
  EXPECT_THAT(host_.textsAt(kTrace),
              Contains(HasSubstr("request header authorization = " + login)));
  EXPECT_THAT(host_.textsAt(kTrace), Contains(HasSubstr("cookie-of-server")));
}

INSTANTIATE_TEST_SUITE_P(Faults, SecretsOnTheWayTest, testing::Values(kEndings.front()),
                         SecretsOnTheWayTest::nameOf);

using TunnelSecretsTest = SecretsTest;

TEST_P(TunnelSecretsTest, GoToTheProxyAloneAndStandInNoText) {
  useTls();
  configure("authentication", data_t(login("gateway", "pw-of-gateway")));
  ScriptedServer proxy(sending(GetParam().bytes));
  createBehind(proxy);

  performAndLook();

  for (const auto& request : proxy.waitForRequests(2)) {
    EXPECT_THAT(request.raw, HasSubstr(kProxyLogin));
    EXPECT_THAT(request.raw, Not(HasSubstr(kServerLogin)));
    EXPECT_THAT(request.raw, Not(HasSubstr("cookie-")));
  }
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
