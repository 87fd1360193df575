/*
 * Keeps a singly linked list whose nodes live in blocks owned by m_blocks. AddHead takes nodes
 * from a free list, which gains a new block when it runs dry.
 */
#include "CStringList.h"

#include <utility>

CStringList::CStringList(std::size_t blockSize) : m_blockSize(blockSize == 0 ? 1 : blockSize) {}

CStringList::Node* CStringList::TakeFreeNode()
{
    if (m_free == nullptr) {
        m_blocks.push_back(std::make_unique<Node[]>(m_blockSize));
        Node* block = m_blocks.back().get();
        // Threading the block forwards means its last node is handed out first.
        for (std::size_t i = 0; i < m_blockSize; ++i) {
            block[i].next = m_free;
            m_free = &block[i];
        }
    }
    Node* node = m_free;
    m_free = node->next;
    return node;
}

void CStringList::AddHead(String16 text)
{
    Node* node = TakeFreeNode();
    node->text = std::move(text);
    node->next = m_head;
    m_head = node;
    ++m_count;
}

void CStringList::RemoveAll()
{
    m_blocks.clear();
    m_head = nullptr;
    m_free = nullptr;
    m_count = 0;
}
