// The viewer's "Original" view: a message decoded again from its original, with its header and
// attachments, each of which is saved decoded.
#include <gtest/gtest.h>

#include "browse/viewer.h"
#include "storage/originals.h"
#include "wordindex/archive_fixture.h"

namespace qv {
namespace {

class OriginalViewTest : public test::ArchiveFixture {};

TEST_F(OriginalViewTest, DecodesTheOriginalAndSavesItsAttachments) {
  makeDatabase(kDbMail, "Mail");
  const uint32_t number = addMessage("stored text");
  const std::string raw =
      "From: =?utf-8?q?J=C3=BCrgen?= <j@example.de>\nSubject: =?koi8-r?b?8NLJ18XU?=\n"
      "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
      "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
      "5pel5pys6Kqe\n--m\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\n"
      "Content-Transfer-Encoding: base64\n\nAAEC\n--m--\n";
  {
    OriginalsStore store;
    ASSERT_TRUE(store.open(OriginalsStore::currentPath(*s), true));
    ASSERT_TRUE(store.put(number, "", raw));
  }
  OriginalView view = loadOriginalView(*s, number);
  ASSERT_TRUE(view.available);
  EXPECT_EQ(view.text, "日本語");  // what the stored text could only show as "???"
  ASSERT_GE(view.headers.size(), 2u);
  EXPECT_EQ(view.headers[0].second, "Jürgen <j@example.de>");
  EXPECT_EQ(view.headers[1].second, "Привет");
  ASSERT_EQ(view.attachments.size(), 1u);
  EXPECT_EQ(view.attachments[0].name, "data.bin");
  EXPECT_EQ(view.attachments[0].size, 3u);

  const std::string path = dir / "out.bin";
  ASSERT_TRUE(saveOriginalAttachment(*s, number, 0, path));
  EXPECT_EQ(test::readFile(path), std::string("\0\1\2", 3));
  EXPECT_FALSE(saveOriginalAttachment(*s, number, 1, path));
  EXPECT_FALSE(loadOriginalView(*s, number + 1).available);
}

}  // namespace
}  // namespace qv
