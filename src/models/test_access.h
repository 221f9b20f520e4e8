#pragma once
// Tests reach the internal members of a class through a specialisation of this template,
// which every such class befriends; each test file specialises it with a tag of its own.
template <typename Tag>
struct TestAccess;
