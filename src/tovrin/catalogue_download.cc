#include "src/tovrin/catalogue_download.h"

namespace vq::tovrin {

void varqo_tovrin_begin(shell::Invocation& inv) {
  auto slot = downloads::slot_of<TovrinSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = downloads::begin_from_call(inv, (*slot)->slot, kTovrinFolder);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  inv.reply.send(shell::Json(std::move(*r)));
}

void varqo_tovrin_chunk(shell::Invocation& inv) {
  auto slot = downloads::slot_of<TovrinSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = downloads::chunk_from_call(inv, (*slot)->slot);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  inv.reply.send(shell::Json(r->received));
}

void varqo_tovrin_cancel(shell::Invocation& inv) {
  auto slot = downloads::slot_of<TovrinSlot>(inv);
  if (!slot) return inv.reply.send(std::unexpected(slot.error()));
  auto r = downloads::cancel_download((*slot)->slot);
  if (!r) return inv.reply.send(std::unexpected(r.error()));
  inv.reply.send(shell::Json(nullptr));
}

}  // namespace vq::tovrin
