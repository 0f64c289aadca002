/*
 * Test entry point: isolates the process, then runs every test under a QGuiApplication.
 */
#include "common/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing_env::isolateProcess();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
