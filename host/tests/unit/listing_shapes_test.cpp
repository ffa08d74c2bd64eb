/*
 * Checks how a listing of files turns into the JSON answer for the page, and how the command's
 * argument chooses between the two shapes. Columns are parallel arrays in file order plus a table
 * of folders; records are an array with one object per file. Several tests compare the serialized
 * text, so the order of the keys is fixed by them too. The same four files serve as input
 * throughout.
 */
#include "app/listing_shapes.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace pellora_sync {
namespace {

namespace json = boost::json;
using pellora_sync_server::ListedFile;

// A file without a folder, a nested folder and a return to an earlier folder together cover the
// numbering of folders.
const std::vector<ListedFile> kFiles = {
    {"cover.jpg", 10, 1000},
    {"Rock/Album/01 a.mp3", 20, 2000},
    {"Rock/Album/sub/x.lrc", 30, 3000},
    {"Rock/Album/02 b.mp3", 40, 4000},  // its folder again after another one
};

TEST(ListingShapes, ColumnsNameEachFolderOnceAndKeepTheFileOrder) {
  // Folders are numbered as they first appear, with "" for the top. The fourth file finds
  // "Rock/Album/" again and reuses index 1, giving 0, 1, 2, 1.
  EXPECT_EQ(json::serialize(listing_answer({kFiles}, ListingShape::columns)),
            R"({"folders":["","Rock/Album/","Rock/Album/sub/"],"folder":[0,1,2,1],)"
            R"("name":"cover.jpg/01 a.mp3/x.lrc/02 b.mp3","size":[10,20,30,40],)"
            R"("last_modified":[1000,2000,3000,4000],"online_only":0})");
  // An empty listing has no folders at all, not even the "" entry.
  EXPECT_EQ(json::serialize(listing_answer({}, ListingShape::columns)),
            R"({"folders":[],"folder":[],"name":"","size":[],"last_modified":[],"online_only":0})");
}

TEST(ListingShapes, RecordsAreOneObjectPerFile) {
  EXPECT_EQ(json::serialize(listing_answer({{kFiles[1]}}, ListingShape::records)),
            R"([{"path":"Rock/Album/01 a.mp3","size":20,"last_modified":2000}])");
}

TEST(ListingShapes, TheColumnsCountTheOnlineOnlyFilesAndTheRecordsStayPlain) {
  // The count is handed in beside the files and does not follow from them.
  const pellora_sync_server::LibraryListing listing{kFiles, 3};
  const json::value columns = listing_answer(listing, ListingShape::columns);
  EXPECT_EQ(columns.at("online_only"), 3);
  EXPECT_EQ(columns.at("size").as_array().size(), kFiles.size());
  // The records are the array every caller reads: no count among them.
  const json::value records = listing_answer(listing, ListingShape::records);
  ASSERT_TRUE(records.is_array());
  EXPECT_EQ(records.as_array().size(), kFiles.size());
  EXPECT_EQ(json::serialize(records), json::serialize(listing_answer({kFiles}, ListingShape::records)));
}

TEST(ListingShapes, TheShapeArgumentIsRecordsColumnsOrRefused) {
  struct Case {
    const char* args;
    bool ok;
    ListingShape shape;
  };
  // No shape means records. An unknown word and a value that is not a string are refused alike;
  // the shape in those rows is only a filler and is not compared.
  const Case cases[] = {
      {"{}", true, ListingShape::records},
      {R"({"shape":"columns"})", true, ListingShape::columns},
      {R"({"shape":"rows"})", false, {}},
      {R"({"shape":1})", false, {}},
  };
  for (const auto& c : cases) {
    const auto shape = listing_shape_arg(json::parse(c.args).as_object());
    ASSERT_EQ(shape.ok(), c.ok) << c.args;
    if (c.ok) EXPECT_EQ(shape.value(), c.shape) << c.args;
    else EXPECT_EQ(shape.error().message, "unknown listing shape");
  }
}

}  // namespace
}  // namespace pellora_sync
