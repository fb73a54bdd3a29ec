#include "http/redirects.h"

#include <Poco/Exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "http/messages.h"
#include "support/fake_host.h"

namespace com::corvane::connectivity::plugins {
namespace {

using connectivity10_15_0::get;
using testing::ElementsAre;
using testing::IsEmpty;

class RedirectsTest : public testing::Test {
 protected:
  RedirectsTest() {
    settings_.host = "server.example";
    settings_.port = 8080;
    host_.setLogLevel(5);
    log_ = std::make_unique<connectivity10_15_0::Logger>("category");
    thread_ = std::make_unique<ThreadLogger>(*log_, 3);
    host_.clearLines();
  }

  static RequestDetails record(const char* method = "POST", data_t id = data_t(std::int64_t{7})) {
    return RequestDetails(bufferValue("body"), std::move(id), data_t(method), data_t("/old"), {},
                          {}, {}, data_t(), 0.0);
  }

  /// An answer with this status and, if there is one, this location.
  void answer(int status, const char* location) {
    head_.clear();
    head_.bytes() = "HTTP/1.1 " + std::to_string(status) + " Moved\r\n";
    if (location != nullptr) head_.bytes() += std::string("LOCATION: ") + location + "\r\n";
    head_.bytes() += "\r\n";
    head_.parse();
  }

  std::optional<std::string> retarget(RequestDetails& details, int status, const char* location) {
    answer(status, location);
    return Redirects(settings_, *thread_).retarget(head_, details);
  }

  /// The path that the record gets from this location.
  std::string pathFor(const char* location) {
    RequestDetails details = record();
    EXPECT_EQ(retarget(details, 302, location), std::nullopt) << location;
    return get<const char*>(details.path);
  }

  test_support::FakeHost host_;
  Settings settings_;
  std::unique_ptr<connectivity10_15_0::Logger> log_;
  std::unique_ptr<ThreadLogger> thread_;
  ResponseHead head_;
};

TEST_F(RedirectsTest, FollowsFiveStatusesAndNoOther) {
  const Redirects redirects(settings_, *thread_);

  std::vector<int> followed;
  for (int status = 100; status < 600; ++status) {
    if (redirects.follows(status)) followed.push_back(status);
  }

  EXPECT_THAT(followed, ElementsAre(301, 302, 303, 307, 308));
}

TEST_F(RedirectsTest, FollowsNothingWhenSwitchedOff) {
  settings_.followRedirects = false;

  EXPECT_FALSE(Redirects(settings_, *thread_).follows(302));
}

TEST_F(RedirectsTest, TakesThePathAloneOfTheLocation) {
  EXPECT_EQ(pathFor("/new?x=1#part"), "/new");
  EXPECT_EQ(pathFor("http://server.example:8080/new/page?x=1"), "/new/page");
  EXPECT_EQ(pathFor("http://server.example:8080"), "");
  EXPECT_EQ(pathFor("new"), "new");
  EXPECT_EQ(pathFor("//other.example/p"), "//other.example/p");
}

TEST_F(RedirectsTest, KeepsEncodedDelimitersOfThePathEncoded) {
  EXPECT_EQ(pathFor("/a%3Fb%23c%25d%2525"), "/a%3Fb%23c%25d%2525");
  EXPECT_EQ(pathFor("http%3A//evil.test/a%3Ab"), "http%3A//evil.test/a:b");
}

TEST_F(RedirectsTest, ComparesHostsWithoutCase) {
  EXPECT_EQ(pathFor("http://SERVER.Example:8080/new"), "/new");
}

TEST_F(RedirectsTest, ComparesAnAddressWithAndWithoutBrackets) {
  settings_.host = "::1";

  EXPECT_EQ(pathFor("http://[::1]:8080/new"), "/new");
}

// The library would read them as the configured server, or as none.
TEST_F(RedirectsTest, RefusesAnAddressInBracketsThatIsNone) {
  settings_.host = "::1";
  for (const char* location :
       {"http://[]", "http://[]6new", "http://name@[]:8080/", "http://[::1]x:8080/", "http://[/"}) {
    RequestDetails details = record();
    EXPECT_THROW(retarget(details, 302, location), Poco::URISyntaxException) << location;
  }
  EXPECT_EQ(pathFor("http://name@[::1]:8080/a[]"), "/a[]");
  EXPECT_EQ(pathFor("/new?from=http://[]"), "/new");
}

struct MethodCase {
  int status;
  const char* method;
  const char* expected;
};

class RedirectMethodTest : public RedirectsTest, public testing::WithParamInterface<MethodCase> {};

TEST_P(RedirectMethodTest, ChoosesTheMethodOfTheNextRequest) {
  RequestDetails details = record(GetParam().method);

  ASSERT_EQ(retarget(details, GetParam().status, "/new"), std::nullopt);

  EXPECT_STREQ(get<const char*>(details.method), GetParam().expected);
  EXPECT_EQ(get<buffer_t>(details.payload).view(), "body") << "the payload is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RedirectMethodTest,
    testing::Values(MethodCase{301, "POST", "GET"}, MethodCase{302, "PUT", "GET"},
                    MethodCase{303, "DELETE", "GET"}, MethodCase{303, "PATCH", "GET"},
                    MethodCase{303, "get", "GET"}, MethodCase{301, "HEAD", "HEAD"},
                    MethodCase{302, "GET", "GET"}, MethodCase{303, "HEAD", "HEAD"},
                    MethodCase{307, "POST", "POST"}, MethodCase{308, "PUT", "PUT"},
                    MethodCase{307, "DELETE", "DELETE"}, MethodCase{308, "HEAD", "HEAD"}),
    [](const auto& tested) {
      return std::string(tested.param.method) + std::to_string(tested.param.status);
    });

TEST_F(RedirectsTest, LogsWhereItGoes) {
  RequestDetails details = record();

  retarget(details, 302, "/new?x=1");

  EXPECT_THAT(
      host_.textsAt(5),
      ElementsAre("<category> {3} Received Redirect request for Id 7 and status 302",
                  "<category> {3} Processing request for status: 302 ,Last URI:  ,Target URI: "
                  "/new?x=1",
                  "<category> {3} Redirect Request: GET /new 302 and RequestURI /new?x=1"));
}

TEST_F(RedirectsTest, LogsAPermanentRedirectAsSuch) {
  for (int status : {301, 308}) {
    RequestDetails details = record();
    host_.clearLines();

    retarget(details, status, "/new");

    EXPECT_THAT(host_.texts(),
                testing::Contains("<category> {3} Received permanent redirects requests with host= "
                                  "server.example and new URL /new"))
        << status;
  }
}

TEST_F(RedirectsTest, RefusesTheTenthRedirectWithoutALine) {
  RequestDetails details = record();
  for (int i = 0; i < 9; ++i) ASSERT_EQ(retarget(details, 302, "/new"), std::nullopt) << i;
  host_.clearLines();

  EXPECT_EQ(retarget(details, 302, "/new"), "Maximum redirects exceeded");

  EXPECT_THAT(host_.lines(), IsEmpty());
}

TEST_F(RedirectsTest, ChecksTheLimitBeforeTheRequestId) {
  RequestDetails details = record("POST", data_t("text"));
  details.redirectCount = 9;

  EXPECT_EQ(retarget(details, 302, nullptr), "Maximum redirects exceeded");
}

struct RefusalCase {
  const char* name;
  bool tls;
  const char* location;  // null: none
  const char* text;
};

class RedirectRefusalTest : public RedirectsTest,
                            public testing::WithParamInterface<RefusalCase> {};

TEST_P(RedirectRefusalTest, SaysWhyAtError) {
  settings_.tls = GetParam().tls;
  RequestDetails details = record();

  const auto refusal = retarget(details, 302, GetParam().location);

  EXPECT_EQ(refusal, GetParam().text);
  EXPECT_THAT(host_.textsAt(2), ElementsAre(std::string("<category> {3} ") + GetParam().text));
  EXPECT_STREQ(get<const char*>(details.path), "/old");
  EXPECT_STREQ(get<const char*>(details.method), "POST");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RedirectRefusalTest,
    testing::Values(
        RefusalCase{"NoLocation", false, nullptr,
                    "Ignored HTTP redirect: No location header specified in redirect for Id 7 "
                    ",status 302"},
        RefusalCase{"OtherScheme", false, "https://server.example:8080/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different schema, "
                    "from http to https and LocationURI https://server.example:8080/x"},
        RefusalCase{"PlainFromTls", true, "http://server.example:8080/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different schema, "
                    "from https to http and LocationURI http://server.example:8080/x"},
        RefusalCase{"SchemeComesBeforeHost", false, "ftp://other/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different schema, "
                    "from http to ftp and LocationURI ftp://other/x"},
        RefusalCase{"OtherHost", false, "http://other.example:8080/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different "
                    "host/port, from host server.example to other.example or port 8080 to 8080"},
        RefusalCase{"OtherPort", false, "http://server.example:8081/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different "
                    "host/port, from host server.example to server.example or port 8080 to 8081"},
        RefusalCase{"WellKnownPort", false, "http://server.example/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different "
                    "host/port, from host server.example to server.example or port 8080 to 80"},
        RefusalCase{"NoCredentialsInTheText", false, "https://user:secret@server.example/x",
                    "Ignored HTTP redirect: Id 7, status 302, it redirects to different schema, "
                    "from http to https and LocationURI https://server.example/x"}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(RedirectsTest, CountsARedirectThatItRefusesForItsTarget) {
  RequestDetails details = record();

  retarget(details, 302, "https://other/x");

  EXPECT_EQ(details.redirectCount, 1);
}

TEST_F(RedirectsTest, ThrowsForARequestIdThatIsNoInteger) {
  RequestDetails details = record("POST", data_t("text"));

  testing::internal::CaptureStderr();
  EXPECT_THROW(retarget(details, 302, "/new"), std::runtime_error);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RedirectsTest, ThrowsForAPortThatIsNone) {
  for (const char* location : {"http://server.example:0/x", "http://server.example:65536/x"}) {
    RequestDetails details = record();

    EXPECT_THROW(retarget(details, 302, location), Poco::SyntaxException) << location;
  }
}

}  // namespace
}  // namespace com::corvane::connectivity::plugins
