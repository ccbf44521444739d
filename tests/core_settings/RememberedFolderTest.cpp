#include "core/RememberedFolder.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

using RememberedFolder = velmora::test::AppDataTest;

TEST_F (RememberedFolder, StoresExistingFoldersAndFallsBackWhenGone)
{
    const auto fallback = appData().getChildFile ("fallback");
    const auto chosen = appData().getChildFile ("chosen");
    ASSERT_TRUE (chosen.createDirectory());

    EXPECT_EQ (loadRememberedFolder ("midi.lastImportDir", fallback), fallback);

    saveRememberedFolder ("midi.lastImportDir", chosen);
    EXPECT_EQ (loadRememberedFolder ("midi.lastImportDir", fallback), chosen);

    // A folder that does not exist is not stored; the previous one stays.
    saveRememberedFolder ("midi.lastImportDir", appData().getChildFile ("missing"));
    EXPECT_EQ (loadRememberedFolder ("midi.lastImportDir", fallback), chosen);

    // A remembered folder deleted since gives the default.
    ASSERT_TRUE (chosen.deleteRecursively());
    EXPECT_EQ (loadRememberedFolder ("midi.lastImportDir", fallback), fallback);
    EXPECT_EQ (loadRememberedFolder ("audio.lastImportDir", fallback), fallback);
}
