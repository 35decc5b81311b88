// The memory of one document's tree: nodes, attribute records and strings are
// carved from a few large blocks instead of being allocated one by one, and
// all of it goes back at once when the document is freed. Something replaced
// or removed stays in its block until then.
//
// Blocks come from OsAlloc (zero-filled), so the allocation-failure hook
// reaches every memory-short path: a carve that needs a new block fails when
// that block cannot be had.
#pragma once

#include <cstddef>

struct XmlArenaBlock;

struct XmlArena {
    XmlArenaBlock *blocks;  // every block held, newest first
    char *cur;              // free room of the newest shared block
    char *end;
    size_t nextSize;        // size of the next shared block
    char *given;            // room given by the owner (XmlArenaGive), or none
    size_t givenBytes;
};

// Zero-filled room for bytes, aligned for any record of the tree; none when
// memory runs out. Requests too large to share a block get one of their own.
void *XmlArenaTake(XmlArena *arena, size_t bytes);

// Room the arena carves from next, before it takes blocks of its own: the
// rest of a block that the owner holds and gives back itself, after the
// release. The room left in the current shared block is not used again.
// Without room (none, 0), room given before is taken back; nothing carved
// from it may be in use then.
void XmlArenaGive(XmlArena *arena, void *room, size_t bytes);

// Gives back every block; the arena is empty and usable again afterwards.
void XmlArenaRelease(XmlArena *arena);
