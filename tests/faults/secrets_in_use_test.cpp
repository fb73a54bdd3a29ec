// What the plugin was told in confidence goes to where it belongs, and into no text: each test of
// this folder searches all texts for it in the end. Here it is made sure that it is really in use.
#include <gmock/gmock.h>

#include "faults/fault_test.h"
#include "support/loopback.h"

namespace com::corvane::connectivity::plugins {
namespace {

using test_support::FaultServer;
using test_support::HttpRequest;
using testing::ElementsAre;
using testing::IsEmpty;

class SecretsInUseTest : public WireTest {};

TEST_P(SecretsInUseTest, GoToTheServerAndTheProxyAlone) {
  const auto failing = serverOver<FaultServer>(
      GetParam(), std::vector<Step>{{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"}});
  create(failing->server().port());
  expectNextSucceeds();  // which fills the jar
  EXPECT_EQ(perform(RequestMessage("GET", "/fault", "")).status, 401);

  const std::string proxyCredentials = std::string("Basic ") + Secrets::kProxyCredentials;
  const HttpRequest request = failing->server().requests().at(1);
  EXPECT_THAT(request.values("Authorization"),
              ElementsAre(std::string("Basic ") + Secrets::kCredentials));
  EXPECT_THAT(request.values("Cookie"),
              ElementsAre(std::string("own=") + Secrets::kCookie + "; jar=" + Secrets::kJarCookie));
  if (GetParam() == Wire::ThroughProxy) {
    EXPECT_THAT(request.values("Proxy-Authorization"), ElementsAre(proxyCredentials));
  } else {
    EXPECT_THAT(request.values("Proxy-Authorization"), IsEmpty());
  }
  for (const HttpRequest& tunnel : failing->server().tunnels()) {
    EXPECT_THAT(tunnel.values("Proxy-Authorization"), ElementsAre(proxyCredentials));
    EXPECT_THAT(tunnel.values("Authorization"), IsEmpty());
    EXPECT_THAT(tunnel.values("Cookie"), IsEmpty());
  }
  end();
}

TEST_P(SecretsInUseTest, AreInNoTextWhenTheServerIsAway) {
  const test_support::RefusingPort port;
  const auto failing = serverOver<FaultServer>(GetParam(), std::vector<Step>{{""}});
  failing->server().listenOn(port.listen());
  create(port.port());
  expectNextSucceeds();
  failing->server().die();

  EXPECT_EQ(perform(RequestMessage("GET", "/fault", "")).status, 400);
  EXPECT_EQ(perform(RequestMessage("PATCH", "/fault", "")).status, 400);
  EXPECT_EQ(perform(RequestMessage("GET", "http://someone:word-of-the-user@host/", "")).status,
            400);
  end();
}

INSTANTIATE_TEST_SUITE_P(Faults, SecretsInUseTest, overAllWires(), WireTest::nameOf);

}  // namespace
}  // namespace com::corvane::connectivity::plugins
