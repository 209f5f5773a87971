// The player's signed-library cache: made under the platform's cache root on first use, its limit
// taken from the administrator's size, the settings store and the local-content restriction as they
// are when it is asked.
#include "runtime/net/CrossDomainCache.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SettingsManager.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::TestPlayer;

class PlayerAssetCache : public GlobalsTest { };

TEST_F(PlayerAssetCache, LivesUnderTheCacheRootAndFollowsTheSizeSettings)
{
    TestPlayer player(*globals);
    CrossDomainCache& cache = player.assetCache();
    ASSERT_TRUE(cache.isUsable());
    EXPECT_EQ(std::filesystem::path(cache.folder().text()).parent_path().parent_path(),
        std::filesystem::path(path("Caches/AssetCache")));
    EXPECT_EQ(&player.assetCache(), &cache);
    EXPECT_EQ(cache.maxSize(), 20971520);

    player.settingsManager().setInt("secureCrossDomainCacheSize", 100);
    EXPECT_EQ(cache.maxSize(), 102400);
    globals->settings().assetCacheSizeSet = true;
    globals->settings().assetCacheSize = 1;
    EXPECT_EQ(cache.maxSize(), 1048576);
    globals->settings().localFileReadDisable = true;
    EXPECT_EQ(cache.maxSize(), 0);
    EXPECT_FALSE(cache.findComponent(LibraryDigest {}, "example.com").ok());
}

} // namespace
} // namespace tapestry
