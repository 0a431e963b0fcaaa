/*
 * Checks the gbk helpers. encode gives the code-page bytes, or an empty optional when any
 * character has no place in the code page. byteLength counts those bytes and is empty for the same
 * input. decode turns invalid or unfinished byte sequences into U+FFFD.
 */
#include "core/text/GbkText.h"

#include <gtest/gtest.h>

TEST(GbkText, ChineseTakesTwoBytesAndAsciiOne) {
    EXPECT_EQ(gbk::encode(QStringLiteral("帐套工具")), QByteArray("\xD5\xCA\xCC\xD7\xB9\xA4\xBE\xDF"));
    EXPECT_EQ(gbk::byteLength(QStringLiteral("请先选择软件名称！")), 18);
    // Three letters and a space count one byte each, and the Chinese character counts two: 4 + 2 =
    // 6.
    EXPECT_EQ(gbk::byteLength(QStringLiteral("abc 帐")), 6);
    EXPECT_EQ(gbk::byteLength(QString()), 0);
}

TEST(GbkText, RoundTripsWhatTheCodePageHolds) {
    for (const QString& s : {QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("测试帐套'01"),
                             QStringLiteral("密码错误,请重新输入!"), QStringLiteral("\r\n\t")}) {
        auto bytes = gbk::encode(s);
        ASSERT_TRUE(bytes.has_value()) << s.toStdString();
        EXPECT_EQ(gbk::decode(*bytes), s);
    }
}

TEST(GbkText, ReportsCharactersOutsideTheCodePage) {
    for (const QString& s : {QStringLiteral("😀"), QStringLiteral("ok\u0E01"), QString(QChar(0xD800)),
                             QStringLiteral("한국어")}) {
        EXPECT_FALSE(gbk::encode(s).has_value()) << s.toStdString();
        EXPECT_FALSE(gbk::byteLength(s).has_value());
    }
}

TEST(GbkText, InvalidBytesDecodeToReplacementCharactersNotNothing) {
    EXPECT_EQ(gbk::decode(QByteArray("a\xFF"
                                     "b")),
              QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(gbk::decode(QByteArray("x\xD5")), QStringLiteral("x\uFFFD"));
}
