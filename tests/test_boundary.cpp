// The C boundary: no C++ exception leaves an exported entry or crosses expat.
// An allocation failure is injected at every allocation of an XML walk in
// turn (a replaced operator new that fails on its n-th call); each walk ends
// with the walker's memory status or succeeds, and the next walk works.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "gen/gen.h"
#include "xml/xml.h"

namespace {
long g_fail_at = 0;   // > 0: the allocation that many calls ahead fails
}

void *operator new(std::size_t size) {
  if (g_fail_at > 0 && --g_fail_at == 0) throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Handlers that allocate as readers do: names kept in a vector of strings.
std::vector<std::string> *g_names = nullptr;
int on_item_name(int handle) {
  char *text = nullptr;
  int s = tav__xml_get_str(handle, &text);
  if (s) return s;
  g_names->emplace_back(std::string("item of the list, named ") + text);   // never a short string
  return 0;
}
int on_item_start() {
  g_names->reserve(g_names->size() + 8);
  return 0;
}
int g_walk_events = 0;
int on_event(int code) {
  if (code == TAV_XML_EVENT_WALK) g_walk_events++;
  return 0;
}

const xml_attr_entry item_attrs[] = {{"name", on_item_name}, {nullptr, nullptr}};
const xml_tag_entry list_children[] = {{"item", item_attrs, nullptr, on_item_start, nullptr, 0},
                                       {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
const xml_tag_entry root[] = {{"list", nullptr, list_children, nullptr, nullptr, 0},
                              {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

int throw_in_handler() { throw std::runtime_error("handler failed"); }
const xml_tag_entry throwing_children[] = {{"item", nullptr, nullptr, throw_in_handler, nullptr, 0},
                                           {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
const xml_tag_entry throwing_root[] = {{"list", nullptr, throwing_children, nullptr, nullptr, 0},
                                       {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};

class Boundary : public ::testing::Test {
protected:
  std::string path;
  void SetUp() override {
    char name[GEN_PATH_MAX];
    ASSERT_EQ(gen__fs_tempname(nullptr, "walk", name), 0);
    path = name;
    std::ofstream f(path);
    f << "<?xml version=\"1.0\"?>\n<list>\n";
    for (int i = 0; i < 200; i++) f << "  <item name=\"n" << i << "\"/>\n";
    f << "</list>\n";
    gen__log_set_quiet(1);
  }
  void TearDown() override {
    g_fail_at = 0;
    gen__log_set_quiet(0);
    std::remove(path.c_str());
  }
  int walk(const xml_tag_entry *table, std::vector<std::string> &names) {
    g_names = &names;
    g_walk_events = 0;
    int s = tav__xml_translate(path.c_str(), table, on_event, nullptr);
    g_names = nullptr;
    return s;
  }
};

TEST_F(Boundary, AllocationFailureAnywhereInAWalkGivesTheMemoryStatus) {
  std::vector<std::string> names;
  ASSERT_EQ(walk(root, names), 0);
  ASSERT_EQ(names.size(), 200u);
  int failed = 0;
  for (long n = 1; n < 100000; n++) {
    std::vector<std::string> got;
    got.reserve(256);   // the test's own vector never grows during the walk
    g_fail_at = n;
    int s = walk(root, got);
    const bool injected = g_fail_at == 0;
    g_fail_at = 0;
    if (!injected) {   // the walk made fewer than n allocations: it completed
      EXPECT_EQ(s, 0);
      EXPECT_EQ(got.size(), 200u);
      break;
    }
    ASSERT_EQ(s, TAV_XML_ERR_ALLOC) << "allocation " << n;
    // A walk that had started still sent its closing WALK event.
    EXPECT_TRUE(g_walk_events == 0 || g_walk_events == 2) << "allocation " << n;
    failed++;
    // The walker is free again and reads the whole document.
    std::vector<std::string> again;
    ASSERT_EQ(walk(root, again), 0) << "after allocation " << n;
    EXPECT_EQ(again.size(), 200u);
  }
  EXPECT_GT(failed, 10);
}

TEST_F(Boundary, OtherExceptionsOfAHandlerGiveTheInternalStatus) {
  std::vector<std::string> names;
  EXPECT_EQ(walk(throwing_root, names), TAV_XML_ERR_INTERNAL);
  EXPECT_EQ(walk(root, names), 0);
  EXPECT_EQ(names.size(), 200u);
}

} // namespace
