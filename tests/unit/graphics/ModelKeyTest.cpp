// The model cache's key: path compared ignoring case, readable flag, instances never matched.
#include <gtest/gtest.h>

#include "GBMesh.h"

namespace {

// A match ignores the case of the path and needs equal readable flags. It fails whenever either
// the key or the record is an instance. Empty paths never match, even when every flag agrees.
TEST(ModelKey, Matches) {
    struct Case {
        const char* keyPath;
        bool keyReadable, keyInstance;
        const char* recordPath;
        bool recordReadable, recordInstance;
        bool expected;
    } cases[] = {
        {"data\\items\\a.mbm", false, false, "DATA\\Items\\A.MBM", false, false, true},
        {"data\\items\\a.mbm", true, false, "data\\items\\a.mbm", true, false, true},
        {"data\\items\\a.mbm", true, false, "data\\items\\a.mbm", false, false, false},
        {"data\\items\\a.mbm", false, true, "data\\items\\a.mbm", false, false, false},
        {"data\\items\\a.mbm", false, false, "data\\items\\a.mbm", false, true, false},
        {"", false, false, "", false, false, false},
        {"data\\items\\a.mbm", false, false, "data\\items\\b.mbm", false, false, false},
    };
    for (const Case& c : cases) {
        G::ModelKey key;
        key.path = c.keyPath;
        key.readable = c.keyReadable;
        key.instance = c.keyInstance;
        EXPECT_EQ(G::ModelKeyMatches(key, c.recordPath, c.recordReadable, c.recordInstance), c.expected)
            << c.keyPath << " / " << c.recordPath << " readable " << c.keyReadable << c.recordReadable << " instance "
            << c.keyInstance << c.recordInstance;
    }
    // A default-constructed key has an empty path and readable 0, so on its own it matches
    // nothing.
    G::ModelKey fresh;
    EXPECT_TRUE(fresh.path.empty());
    EXPECT_EQ(fresh.readable, 0);
}

}  // namespace
