// A tag's page cache against a plain model of it: pages found by their offset however many the
// cache holds (and however their offsets collide in its table), the most recently used first,
// trimmed to the most recent, the pinned and the changed ones, changed pages listed in offset
// order, and the room of pages that left handed to the next page added.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/cdx/page_cache.h"

namespace quorvel::engine::cdx {
namespace {

// The model: offsets, the most recently used first, and which are changed.
struct Model {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> changed;
  bool holds(std::uint32_t offset) const { return std::find(order.begin(), order.end(), offset) != order.end(); }
  void Use(std::uint32_t offset) {
    order.erase(std::find(order.begin(), order.end(), offset));
    order.insert(order.begin(), offset);
  }
  void Drop(std::uint32_t offset) {
    order.erase(std::find(order.begin(), order.end(), offset));
    changed.erase(std::remove(changed.begin(), changed.end(), offset), changed.end());
  }
};

void ExpectSame(PageCache& cache, const Model& model, int step) {
  ASSERT_EQ(cache.size(), model.order.size()) << "step " << step;
  for (const std::uint32_t offset : model.order) {
    const CachedPage* page = cache.Peek(offset);
    ASSERT_NE(page, nullptr) << "step " << step << ", page " << offset;
    EXPECT_EQ(page->offset, offset);
  }
  std::vector<std::uint32_t> changed = model.changed;
  std::sort(changed.begin(), changed.end());
  std::vector<std::uint32_t> listed;
  for (const CachedPage* page : cache.ChangedPages()) listed.push_back(page->offset);
  EXPECT_EQ(listed, changed) << "step " << step;
}

TEST(PageCache, AgreesWithAModelThroughGrowthTrimsAndRemovals) {
  SparePages spares;
  PageCache cache(spares);
  Model model;
  std::mt19937 engine(7);
  auto random = [&engine]() { return static_cast<std::uint32_t>(engine()); };
  // Offsets from a few thousand pages, many of them multiples of one another's spacing, so that
  // the table's places collide.
  auto someOffset = [&]() { return 512 * (1 + random() % 3000) * (random() % 4 == 0 ? 64 : 1); };
  for (int step = 0; step < 20000; ++step) {
    // For a while no trim: the cache grows to a thousand pages and more, as under a rebuild.
    const bool growing = step >= 5000 && step < 9000;
    const std::uint32_t what = random() % 1000;
    const std::uint32_t offset = someOffset();
    if (what < 500) {
      if (model.holds(offset)) {
        ASSERT_NE(cache.Find(offset), nullptr);
        model.Use(offset);
      } else {
        ASSERT_EQ(cache.Find(offset), nullptr);
        CachedPage& page = cache.AddReused(offset);
        EXPECT_EQ(page.offset, offset);
        EXPECT_FALSE(page.changed);
        model.order.insert(model.order.begin(), offset);
        if (random() % 3 == 0) {
          page.changed = true;
          model.changed.push_back(offset);
        }
      }
    } else if (what < 600 && !model.order.empty()) {
      const std::uint32_t gone = model.order[random() % model.order.size()];
      cache.Remove(gone);
      model.Drop(gone);
      EXPECT_FALSE(cache.contains(gone));
    } else if (what < 605 && !growing) {
      // Written: nothing is changed any more; then trimmed to a few, some pinned.
      for (const std::uint32_t o : model.changed) cache.Find(o)->changed = false;
      for (const std::uint32_t o : model.changed) model.Use(o);
      model.changed.clear();
      std::vector<std::uint32_t> pinned;
      for (int i = 0; i < 3 && !model.order.empty(); ++i) pinned.push_back(model.order[random() % model.order.size()]);
      cache.Trim(8, pinned);
      std::vector<std::uint32_t> kept;
      for (const std::uint32_t o : model.order) {
        if (kept.size() < 8 || std::find(pinned.begin(), pinned.end(), o) != pinned.end()) kept.push_back(o);
      }
      model.order = kept;
    } else if (what < 606 && !growing) {
      cache.Clear();
      model = Model{};
    }
    ExpectSame(cache, model, step);
    if (HasFatalFailure()) return;
    if (step == 8999) {
      EXPECT_GT(model.order.size(), 1000u);
    }
  }
}

TEST(PageCache, PagesThatLeaveLendTheirRoomToTheNext) {
  SparePages spares;
  PageCache one(spares);
  PageCache other(spares);
  CachedPage& first = one.AddReused(512);
  first.entries.resize(2);
  const auto* room = first.entries.data();
  one.Remove(512);
  // The other tag's cache of the same index takes the room back.
  CachedPage& next = other.AddReused(1024);
  EXPECT_EQ(next.entries.data(), room);
  EXPECT_EQ(next.offset, 1024u);
}

}  // namespace
}  // namespace quorvel::engine::cdx
