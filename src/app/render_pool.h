#pragma once
// The page render pool and its texture cache. Pages are not rendered into textures yet, so
// the pool holds nothing: its frame hooks and its release of a document's textures are the
// calls the frame and the tabs already make, in the places they belong. UI thread only.

#include <cstdint>

namespace tirven::render_pool {

class RenderPool {
 public:
  // Collects finished renders and uploads them as textures; once per frame, before drawing.
  void begin_frame() {}
  // Drops the renders nobody asked for in this frame and evicts textures over the budget;
  // once per frame, after all drawing.
  void end_frame() {}
  // Frees every texture of the document `doc` (a tab id).
  void forget_doc(std::uint64_t doc) { (void)doc; }
  // Renders are queued or running: the frame then asks for a repaint after 30 ms.
  bool in_flight() const { return false; }
};

}  // namespace tirven::render_pool
