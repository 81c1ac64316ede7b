#include <QCoreApplication>

#include <gtest/gtest.h>

// The queue engine delivers its completions through the event loop, so its tests run inside
// a core application (no display needed).
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
