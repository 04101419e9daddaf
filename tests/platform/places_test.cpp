// The program's places come from HOME, XDG_DATA_HOME and TMPDIR only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/places.h"
#include "support/test_environment.h"

namespace qz {
namespace {

using test::ScopedVariable;


TEST(Places, FollowTheEnvironment) {
  const std::string uid = std::to_string(::getuid());
  struct Case {
    std::string name;
    std::optional<std::string> home, dataHome, tmp;
    std::string expectedHome, expectedDataHome, expectedTemporary;
  };
  const std::vector<Case> cases = {
      {"all set", "/h/ana", "/d/share/", "/t", "/h/ana/", "/d/share/", "/t/Pirnex-" + uid + "/"},
      {"no data home", "/h/ana/", std::nullopt, "/t/", "/h/ana/", "/h/ana/.local/share/",
       "/t/Pirnex-" + uid + "/"},
      {"empty data home", "/h/ana", "", std::nullopt, "/h/ana/", "/h/ana/.local/share/",
       "/tmp/Pirnex-" + uid + "/"},
      {"a relative data home is ignored", "/h/ana", "rel/share", "", "/h/ana/",
       "/h/ana/.local/share/", "/tmp/Pirnex-" + uid + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable home("HOME", c.home);
    ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedVariable tmp("TMPDIR", c.tmp);
    EXPECT_EQ(homeDirectory(), c.expectedHome);
    EXPECT_EQ(dataHomeDirectory(), c.expectedDataHome);
    EXPECT_EQ(userTemporaryFolder(), c.expectedTemporary);
  }
}

// The engine is lent HOME and XDG_DATA_HOME (its files then land below the data folder); the
// program's places keep the user's, while the variables hold the stand-ins; a value set later
// is read as it is; programs started for the user get the user's values back.
TEST(Places, ALentVariableKeepsTheUsersPlaces) {
  ScopedVariable home("HOME", "/h/ana");
  ScopedVariable dataHome("XDG_DATA_HOME", std::nullopt);
  lendPlaceVariable("HOME", "/d/engine/home");
  lendPlaceVariable("XDG_DATA_HOME", "/d/engine/data");
  EXPECT_STREQ(std::getenv("HOME"), "/d/engine/home");
  EXPECT_EQ(homeDirectory(), "/h/ana/");
  EXPECT_EQ(dataHomeDirectory(), "/h/ana/.local/share/");

  std::vector<std::string> environment = userEnvironment();
  EXPECT_NE(std::find(environment.begin(), environment.end(), "HOME=/h/ana"), environment.end());
  EXPECT_EQ(std::find_if(environment.begin(), environment.end(),
                         [](const std::string& entry) { return entry.starts_with("XDG_DATA_HOME="); }),
            environment.end());

  ScopedVariable later("HOME", "/h/bo");
  EXPECT_EQ(homeDirectory(), "/h/bo/");
  environment = userEnvironment();
  EXPECT_NE(std::find(environment.begin(), environment.end(), "HOME=/h/bo"), environment.end());
  // The same for a data home set later.
  ::setenv("XDG_DATA_HOME", "/d/engine/data-other", 1);
  EXPECT_EQ(dataHomeDirectory(), "/d/engine/data-other/");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Places, HomeWithoutHomeVariableStillEndsInASeparator) {
  ScopedVariable home("HOME", std::nullopt);
  const std::string result = homeDirectory();
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.back(), '/');
  EXPECT_EQ(result.front(), '/');
}

}  // namespace
}  // namespace qz
