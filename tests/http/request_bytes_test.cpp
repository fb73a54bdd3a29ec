// What stands on the wire, byte for byte, whatever a message holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/exchange_fixture.h"

namespace com::corvane::connectivity::plugins {
namespace {

using test_support::HttpRequest;
using test_support::ScriptedServer;
using testing::ElementsAre;

class RequestBytesTest : public ExchangeFixture {
 protected:
  /// The one request that a message becomes.
  HttpRequest sent(RequestMessage& message, bool basicAuthentication = false) {
    ScriptedServer server(ScriptedServer::answeringAll(kEmptyAnswer));
    connectTo(server.port(), 4, basicAuthentication);
    EXPECT_EQ(status(perform(message)), 200);
    exchange_->close();
    server.waitForFinishedConnections(1);
    EXPECT_EQ(server.requests().size(), 1u);
    return server.requests().front();
  }
  HttpRequest sent(RequestMessage&& message) { return sent(message); }
  std::string target(RequestMessage&& message) { return sent(message).target; }

  std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(settings_.port); }
};

TEST_F(RequestBytesTest, HoldBasePathCredentialsAndLatin1) {
  settings_.basePath = "/api";
  settings_.user = "Aladdin";
  settings_.password = "open sesame";
  RequestMessage message("PUT", "w/x?raw=1", "\x01\xFF");
  message.http("queryString", data_t(textMap({{"b", "\xC3\xA9+/?"}, {"a b", ""}})))
      .header("X-B", data_t("caf\xC3\xA9"))
      .header("x-a", data_t(12))
      .header("AUTHORIZATION", data_t("mine"));

  const HttpRequest request = sent(message, true);

  EXPECT_EQ(request.raw,
            "PUT /apiw/x?raw=1&a%20b=&b=%C3%A9%2B%2F%3F HTTP/1.1\r\n"
            "accept-charset: utf-8\r\n"
            "accept-encoding: identity, gzip, deflate\r\n"
            "authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "user-agent: Orvex/10.15 (amd64-win)\r\n"
            "x-a: 12\r\n"
            "x-b: caf\xE9\r\n"
            "Content-Length: 2\r\n" +
                hostLine() + "\r\n\r\n\x01\xFF");
}

TEST_F(RequestBytesTest, HoldNoBodyAndNoLengthForADelete) {
  RequestMessage message("DELETE", "/x", "body");

  const HttpRequest request = sent(message);

  EXPECT_EQ(request.raw,
            "DELETE /x HTTP/1.1\r\n"
            "accept-charset: utf-8\r\n"
            "accept-encoding: identity, gzip, deflate\r\n"
            "user-agent: Orvex/10.15 (amd64-win)\r\n" +
                hostLine() + "\r\n\r\n");
}

TEST_F(RequestBytesTest, TakeTheTargetFromThePathAlone) {
  EXPECT_EQ(target(RequestMessage("GET", "w/x")), "w/x");
  EXPECT_EQ(target(RequestMessage("GET", "/p#fragment")), "/p");
  EXPECT_EQ(target(RequestMessage("GET", "/p?q=%41&r=a+b")), "/p?q=%41&r=a+b");
  EXPECT_EQ(target(RequestMessage("GET", "http://elsewhere:81/p?q")), "/p?q");
  EXPECT_EQ(target(RequestMessage("GET", "/\xC3\xA9")), "/%C3%A9");
}

TEST_F(RequestBytesTest, NameTheTypeOnceWhenTheMessageSpellsItTwice) {
  RequestMessage message;
  message.header("Content-Type", data_t("a/b")).header("content-type", data_t("c/d"));
  message.metadata("contentType", data_t("Text/HTML")).metadata("charset", data_t("UTF8"));

  const HttpRequest request = sent(message);

  EXPECT_THAT(request.values("content-type"), ElementsAre("text/html;charset=utf-8"));
  EXPECT_EQ(request.value("accept"), "text/html");
  EXPECT_EQ(request.value("accept-charset"), "utf-8");
}

TEST_F(RequestBytesTest, HoldTheMessagesCookieHeaderBesideItsCookies) {
  RequestMessage message;
  message.header("Cookie", data_t("own=1")).http("cookies", data_t(textMap({{"sid", "7"}})));

  EXPECT_THAT(sent(message).values("cookie"), ElementsAre("own=1", "sid=7"));
}

// Line breaks wherever a message has text: what arrives is one request with the fields meant.
TEST_F(RequestBytesTest, HoldOneRequestWhateverTheMessageSays) {
  const char* const attack = "x\r\nInjected: 1\r\n\r\nGET /second HTTP/1.1\r\n\r\n";
  RequestMessage message("POST", (std::string("/") + attack + "?" + attack).c_str(), "body");
  message.http("queryString", data_t(textMap({{attack, attack}})))
      .http("cookies", data_t(textMap({{"sid", attack}})))
      .header("x-value", data_t(attack))
      .header("x\r\n-name", data_t("y"))
      .metadata("contentType", data_t(std::string("text/") + attack))
      .metadata("charset", data_t(attack));

  const HttpRequest request = sent(message);

  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  EXPECT_THAT(names,
              ElementsAre("accept", "accept-charset", "accept-encoding", "content-type",
                          "user-agent", "x-name", "x-value", "Cookie", "Content-Length", "Host"));
  EXPECT_EQ(request.body, "body");
  EXPECT_EQ(request.value("x-value"), "xInjected: 1GET /second HTTP/1.1");
}

TEST_F(RequestBytesTest, LeaveTheCredentialsOfAUriOutOfTheLog) {
  ScriptedServer server(ScriptedServer::answeringAll(kEmptyAnswer));
  connectTo(server.port(), 5);
  const char* const path = "http://user:secret@elsewhere/p";

  Message& answer = perform(RequestMessage("GET", path, ""));

  EXPECT_EQ(textAt(mapAt(answer.metadata, "http"), "path"), path);
  EXPECT_EQ(host_.textsAt(5).front(),
            "<category> {0} Handling a request for GET path http://elsewhere/p");
  EXPECT_THAT(host_.texts(), testing::Not(testing::Contains(testing::HasSubstr("secret"))));
}

TEST_F(RequestBytesTest, StayAwayForAPathThatIsNoUri) {
  ScriptedServer server(ScriptedServer::answeringAll(kEmptyAnswer));
  connectTo(server.port());

  Message& answer = perform(RequestMessage("GET", "http://host:99999/"));

  EXPECT_EQ(status(answer), 400);
  EXPECT_EQ(reason(answer), "Bad URI syntax: bad or invalid port number: 99999");
  EXPECT_THAT(host_.textsAt(3), ElementsAre("<category> {0} Caught exception processing a request: "
                                            "Bad URI syntax (bad or invalid port number: 99999)"));
  EXPECT_EQ(server.connectionCount(), 0u);
  EXPECT_EQ(overallStatus(), "FAILED");
}

}  // namespace
}  // namespace com::corvane::connectivity::plugins
