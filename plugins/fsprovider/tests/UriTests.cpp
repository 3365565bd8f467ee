#include "plugins/fsprovider/uri/Uri.h"

#include <gtest/gtest.h>

TEST(Uri, Placeholder) {}
