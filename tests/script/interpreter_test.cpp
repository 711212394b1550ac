// The interpreter's trace and error lines: what a log may show of the elements it runs.
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class InterpreterLog : public CEngineFixture {};

TEST_F(InterpreterLog, SecretsNeverReachTheTraceOrErrors) {
    boot("[var name=\"t.k\" data=\"sekrit1\"]\n"
         "[var name=\"t.h\" system=\"hmac_sha1_base64\" message=\"m\" key=\"sekrit2\"]\n"
         "[var name=\"t.h\" system=\"hmac_sha1_base64\" message=\"m\" key=\"$t.k\"]\n"
         "[var name=\"t.s\" system=\"substr\" source=\"a\" position=\"-1\" length=\"1\" key=\"sekrit3\"]\n"
         "[unison pass=\"sekrit4\"]\n"
         "[nosuchtag key=\"shown\"]\n");
    engine().setLogMode(1);
    engine().setLogLevel(3);
    frame();
    for (const char* secret : {"sekrit2", "sekrit3", "sekrit4"}) EXPECT_FALSE(logHas(secret)) << secret;
    EXPECT_TRUE(logHas("[var key=\"***\" message")) << log();
    EXPECT_TRUE(logHas("key=\"***\"(***)")) << log();           // an expanded secret
    EXPECT_FALSE(logHas("(sekrit1)")) << log();
    EXPECT_TRUE(logHas("positionパラメータまたはlength")) << log();  // the error line was written
    EXPECT_TRUE(logHas("[nosuchtag key=\"shown\"]")) << log();  // only the known secrets are masked
    EXPECT_EQ(var("t.k"), "sekrit1");                           // the values themselves are intact
}

}  // namespace
}  // namespace solvane::testing
