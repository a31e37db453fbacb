// The buffer a reply's body is read into. Each context keeps one from reply
// to reply (grown as replies need, never zero-filled) and lends it to one
// reply at a time, which gives it back when it is released; a reply read
// while the buffer is lent gets one of its own. The buffers are large bytes
// (support/large_bytes.h): one of a large reply is mapped for itself and
// goes back to the system when freed. The bytes a reply used are wiped
// whenever they are given back or freed to the heap (a reply can carry the
// session id); pages unmapped or moved leave no copy in the process.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvsf/checks.h"
#include "support/large_bytes.h"
#include "zrv/sf_transport_internal.h"

namespace {

// Smallest room a buffer is given, so that small replies do not regrow it.
constexpr size_t kFirstRoom = 64 * 1024;

// A buffer grown past this is not kept when it comes back: one very large
// reply does not hold its memory for the rest of the connection.
constexpr size_t kLargestKept = 16 * 1024 * 1024;

void wipe_and_free(char *bytes, size_t used, size_t room) {
    if (!bytes) return;
    if (!large_bytes_mapped(room)) explicit_bzero(bytes, used);
    large_bytes_free(bytes, room);
}

// The `used` bytes of a buffer of `room` in one of `wanted`, or null (the
// buffer as it was): a mapped buffer's pages move, one of the heap is
// copied and its old place wiped.
char *regrown(char *bytes, size_t used, size_t room, size_t wanted) {
    if (large_bytes_mapped(room)) return static_cast<char *>(large_bytes_resize(bytes, room, wanted));
    auto *grown = static_cast<char *>(large_bytes_alloc(wanted));
    if (!grown) return nullptr;
    if (used) memcpy(grown, bytes, used);
    wipe_and_free(bytes, used, room);
    return grown;
}

} // namespace

SfReplyBody::SfReplyBody(SFCONTEXT *context) : context_(context) {
    if (context_ && !context_->reply_borrower) {
        kept_ = true;
        data_ = context_->reply_buffer;
        room_ = context_->reply_room;
    }
}

SfReplyBody::~SfReplyBody() {
    if (!data_) return;
    if (kept_) {
        explicit_bzero(data_, size_); // the context keeps the buffer, clean
    } else {
        wipe_and_free(data_, size_, room_);
    }
}

bool SfReplyBody::reserve(size_t size) {
    if (size <= room_) return true;
    const size_t least = large_bytes_room(size);
    size_t room = large_bytes_room(std::max({size, room_ * 2, kFirstRoom}));
    char *grown = regrown(data_, size_, room_, room);
    if (!grown && room > least) grown = regrown(data_, size_, room_, room = least);
    if (!grown) return false;
    data_ = grown;
    room_ = room;
    if (kept_) {
        context_->reply_buffer = data_;
        context_->reply_room = room_;
    }
    return true;
}

void SfReplyBody::give(SFRESPONSE *response) {
    response->body = data_;
    response->body_length = static_cast<int32_t>(size_);
    response->lent = kept_;
    response->body_room = kept_ ? 0 : room_;
    if (kept_) context_->reply_borrower = response;
    data_ = nullptr; // nothing is left for the destructor to wipe or free
    size_ = room_ = 0;
}

void sf_reply_body_release(SFRESPONSE *response) {
    if (!response->lent) {
        wipe_and_free(response->body, response->body_length > 0 ? static_cast<size_t>(response->body_length) : 0,
                      response->body_room);
        response->body = nullptr;
        response->body_room = 0;
        return;
    }
    SFCONTEXT *context = response->context;
    if (NEVER(!context || context->reply_borrower != response || context->reply_buffer != response->body)) return;
    explicit_bzero(response->body, static_cast<size_t>(response->body_length));
    context->reply_borrower = nullptr;
    if (context->reply_room > kLargestKept) {
        large_bytes_free(context->reply_buffer, context->reply_room);
        context->reply_buffer = nullptr;
        context->reply_room = 0;
    }
    response->body = nullptr;
    response->lent = 0;
}

void sf_reply_buffer_end(SFCONTEXT *context) {
    if (SFRESPONSE *borrower = context->reply_borrower) {
        // The reply outlives its context: the buffer becomes its own.
        borrower->lent = 0;
        borrower->context = nullptr;
        borrower->body_room = context->reply_room;
        context->reply_borrower = nullptr;
    } else {
        large_bytes_free(context->reply_buffer, context->reply_room); // wiped when it came back
    }
    context->reply_buffer = nullptr;
    context->reply_room = 0;
}
