// SPDX-License-Identifier: MIT
#include "app/picture_error_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <vector>

#include "picture/jpeg_problem.h"

namespace usbpanel {

namespace {

// Turns an English error message from the core into the text the window shows, with the file named
// on a second line. A message that starts with a JPEG error number is sorted by that number;
// others are tried against a table of patterns, and a general sentence catches what no pattern
// knows. Whichever template is chosen then goes through one function that translates it and fills
// in what the pattern caught. The patterns depend on the exact English wording, so a message
// reworded in the core falls through to a more general text.
constexpr const char* kContext = "usbpanel::PictureErrors";

// The templates below are Chinese, with %1... for what the pattern caught; their English
// translation is "%0", the core's own text, so that the English window keeps it word for word.
struct Known {
  // A regular expression over the core's message. Those ending in $ must match it whole; the
  // others match its beginning and ignore what follows.
  const char* pattern;
  const char* text;
};

// The core's "Cannot open picture file '<path>': <reason>"; by reason (a pattern) first, then any.
constexpr const char* kCannotOpenPattern = R"(^Cannot open picture file '.*')";
const Known kCannotOpen[] = {
    {"No such file or directory", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件: 文件不存在")},
    {"Permission denied", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件: 没有读取它的权限")},
    {"Is a directory", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件: 这是一个文件夹")},
    {"it is not a regular file", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件: 它不是普通文件")},
    {R"(it is larger than (\d+) MiB)", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件: 文件大于 %1 MiB")},
};

// Tried after kCannotOpen, in order.
const Known kKnown[] = {
    {kCannotOpenPattern, QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件")},
    {R"(^Cannot read picture file '.*')", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法读取图片文件")},
    {R"(^The JPEG picture is (\d+ x \d+) pixels: even decoded at 1/8 size it has more than (\d+) pixels$)",
     QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "JPEG 图片有 %1 像素, 即使按 1/8 大小解码也超过 %2 像素")},
    {R"(^Not a BMP file)", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "这不是 BMP 文件: 它不以 \"BM\" 开头")},
    {R"(^BMP file is truncated)", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "BMP 文件不完整, 比文件头所说的短")},
    {R"(^Unsupported BMP compression (\d+))",
     QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "不支持的 BMP 压缩方式 %1: 请把图片另存为不压缩的 BMP 或 JPEG 文件")},
    {R"(^Unsupported BMP bit depth (\d+))",
     QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "不支持每像素 %1 位的 BMP (可读 1, 2, 4, 8, 16, 24 和 32 位)")},
    {R"(^Unsupported BMP header size (\d+))",
     QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "不支持的 BMP 文件头大小 %1: 文件已损坏或是本程序不能读的变体")},
    {R"(^BMP header is damaged)", QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "BMP 文件头已损坏")},
    {R"(^BMP picture too large \((\d+ x \d+) pixels\): pictures of up to (\d+) pixels)",
     QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "BMP 图片太大 (%1 像素): 最多可打开 %2 像素的图片, 请先缩小")},
};

struct Pattern {
  QRegularExpression expression;
  const char* text;
};

// Every pattern in the order tried, each compiled once.
const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    std::vector<Pattern> list;
    for (const Known& reason : kCannotOpen) {
      const QString pattern = QString::fromUtf8(kCannotOpenPattern) + QStringLiteral(": ") +
                              QString::fromUtf8(reason.pattern) + QLatin1Char('$');
      list.push_back({QRegularExpression(pattern), reason.text});
    }
    for (const Known& known : kKnown) {
      list.push_back({QRegularExpression(QString::fromUtf8(known.pattern)), known.text});
    }
    return list;
  }();
  return all;
}

// The window's words for each kind of numbered JPEG error.
const char* jpegReason(JpegProblem problem) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new kind. Until it gets a text, it is reported as damaged data by the return below.
  switch (problem) {
    case JpegProblem::notJpeg: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "这不是 JPEG 文件");
    case JpegProblem::empty: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "文件是空的");
    case JpegProblem::endsEarly: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "文件不完整, 在图片结束前就断了");
    case JpegProblem::tooLarge:
      return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "图片的宽或高超出 JPEG 解码能处理的范围");
    case JpegProblem::unsupportedProcess: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "不支持这种 JPEG 编码方式");
    case JpegProblem::unsupportedColour: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "不支持这种 JPEG 颜色空间");
    case JpegProblem::tooManyScans: return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "JPEG 文件的扫描段太多");
    case JpegProblem::damaged: break;
  }
  return QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "文件中的 JPEG 数据已损坏");
}

// The template in the window's language: the English window gets the core's text back whole.
QString shown(const char* text, const QRegularExpressionMatch& match, const QString& message) {
  // The lookup happens on each call, so the text follows the translator installed at that moment.
  // Without a translation Qt returns the Chinese source text itself.
  QString result = QCoreApplication::translate(kContext, text);
  if (result.contains(QLatin1String("%0"))) return result.replace(QLatin1String("%0"), message);
  // Fills the places from the highest number down, so that %1 can never eat the start of a
  // two-digit place such as %10. For "it is larger than 64 MiB" group 1 is "64" and the template
  // ends in "64 MiB". A default-made match has a last index of -1, so the loop is skipped.
  for (int n = match.lastCapturedIndex(); n >= 1; --n) {
    result.replace(QLatin1Char('%') + QString::number(n), match.captured(n));
  }
  return result;
}

QString reasonOf(const QString& message) {
  static const QRegularExpression jpeg(QStringLiteral(R"(^JPEG error #(\d+): )"));
  if (const QRegularExpressionMatch match = jpeg.match(message); match.hasMatch()) {
    const QString said = shown(jpegReason(jpegProblemOf(match.captured(1).toInt())), match, message);
    // The number stays at the start in both languages: it is what a report of the problem quotes.
    return said == message ? message : match.captured(0) + said;
  }
  for (const Pattern& pattern : patterns()) {
    if (const QRegularExpressionMatch match = pattern.expression.match(message); match.hasMatch()) {
      return shown(pattern.text, match, message);
    }
  }
  return shown(QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "无法打开图片文件"), QRegularExpressionMatch(), message);
}

}  // namespace

// The message is read as UTF-8, but the path is decoded the way Qt decodes file names, so the two
// conversions are not interchangeable.
QString pictureErrorText(const std::string& message, const std::string& path) {
  const QString core = QString::fromStdString(message);
  return reasonOf(core) + QLatin1Char('\n') +
         QCoreApplication::translate(kContext, QT_TRANSLATE_NOOP("usbpanel::PictureErrors", "文件: %1"))
             .arg(QFile::decodeName(path.c_str()));
}

}  // namespace usbpanel
