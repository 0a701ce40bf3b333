#!/usr/bin/env python3
"""Writes the seed corpus of the cluster request fuzz target (corpus/).

One valid request per opcode and sub-kind, requests that steer the test
vendor into error replies and list replies (through the call word, see
DedavRequestFuzz.cpp), and the bounds cases.  Run it from this folder after
changing the call format; the files are committed."""
import os
import struct

AREA = 3968


def u32(v):
    return struct.pack('<I', v)


def u64(v):
    return struct.pack('<Q', v)


def s(text):
    b = text.encode() + b'\0'
    return u32(len(b)) + b


def lst(items):
    return u32(len(items)) + b''.join(s(i) for i in items)


def req(opcode, fields=b'', word=1, handle=True):
    body = u32(word) + u32(opcode) + (u64(7) if handle else b'') + fields
    return body[:AREA]


def word(rc=0, count=0, null_list=False, null_entry=False, no_nul=False, text=0):
    return rc | (count << 8) | (null_list << 16) | (null_entry << 17) | (no_nul << 18) | (text << 20)


tail = s('grp') + lst(['n1', 'n2'])
seeds = {
    'op00_open': req(0, handle=False),
    'op01_close': req(1),
    'op02_create_domain': req(2, s('d1') + lst(['n1', 'n2'])),
    'op03_delete_domain': req(3, s('d1')),
    'op04_online_domain': req(4, s('d1')),
    'op05_offline_domain': req(5, s('d1')),
    'op06_online_node': req(6, s('n1')),
    'op07_offline_node': req(7, s('n1')),
    'op08_add_node': req(8, s('n1')),
    'op09_delete_node': req(9, s('n1')),
    'op10_domain_name': req(10),
    'op11_version': req(11, s('v')),
    'op12_manager_name': req(12),
    'op13_max_parameters': req(13),
    'op14_supported_types': req(14),
    'op15_add_group': req(15, s('g') + lst(['a', 'b'])),
    'op16_delete_group': req(16, s('g')),
    'op17_members': req(17, s('g') + u32(0), word=word(count=3)),
    'op18_parent': req(18, s('g')),
    'op19_update_group': req(19, u32(1) + s('g') + u32(2) + s('k1') + s('v1') + s('k2') + s('v2')),
    'op20_online_group': req(20, s('g') + s('n')),
    'op21_offline_group': req(21, s('g') + s('n')),
    'op22_move_group': req(22, s('g') + s('n')),
    'op23_reset_group': req(23, s('g')),
    'op24_enable_group': req(24, s('g')),
    'op25_disable_group': req(25, s('g')),
    'op26_resource_t5': req(26, s('r') + u32(5) + s('a') + tail),
    'op26_resource_t7': req(26, s('r') + u32(7) + s('a') + tail),
    'op26_resource_t8': req(26, s('r') + u32(8) + s('a') + s('b') + s('c') + s('d') + s('e') + tail),
    'op26_resource_t9': req(26, s('r') + u32(9) + s('a') + s('b') + tail),
    'op26_resource_t10': req(26, s('r') + u32(10) + u32(1) + s('k') + s('v')),
    'op26_resource_t13': req(26, s('r') + u32(13) + s('a') + u32(3) + tail),
    'op26_resource_t14': req(26, s('r') + u32(14) + s('a') + s('b') + s('c') + tail),
    'op26_resource_t15': req(26, s('r') + u32(15) + u32(2) + s('a') + s('b')),
    'op26_resource_t6': req(26, s('r') + u32(6) + tail),
    'op27_delete_resource': req(27, s('r') + s('x')),
    'op28_online_resource': req(28, s('r') + s('n')),
    'op29_offline_resource': req(29, s('r') + s('n')),
    'op30_reset_resource': req(30, s('r') + s('n')),
    'op31_update_resource': req(31),
    'op32_create_dependency': req(32, s('a') + s('b')),
    'op33_delete_dependency': req(33, s('a') + s('b')),
    'op34_state': req(34, u32(4) + s('o') + s('d')),
    'op36_set_attribute': req(36),
    'op37_names_k1': req(37, u32(1), word=word(count=5)),
    'op37_names_k6': req(37, u32(6) + s('g') + s('n'), word=word(count=2)),
    'op37_names_k8': req(37, u32(8), word=word(count=4)),
    'op37_names_empty': req(37, u32(1), word=word(count=0)),
    'op37_names_null_list': req(37, u32(1), word=word(count=3, null_list=True)),
    'op37_names_null_entry': req(37, u32(1), word=word(count=3, null_entry=True)),
    'op37_names_unterminated': req(37, u32(1), word=word(count=3, no_nul=True)),
    'op37_names_too_many': req(37, u32(8), word=word(count=255)),
    'op39': req(39), 'op40': req(40), 'op41': req(41), 'op42': req(42),
    'op44': req(44), 'op1000': req(1000),
    'error_code4': req(3, s('d'), word=word(rc=4, text=20)),
    'error_code22': req(3, s('d'), word=word(rc=22, text=100)),
    'error_code46': req(3, s('d'), word=word(rc=46, text=0)),
    'error_long_texts': req(3, s('d'), word=word(rc=1, text=4000)),
    'bound_length_512': req(3, u32(512) + b'n' * 511 + b'\0'),
    'bound_length_513': req(3, u32(513) + b'n' * 513),
    'bound_count_129': req(2, s('d') + u32(129)),
    'bound_list_past_end': req(2, s('d') + u32(128) + (u32(40) + b'y' * 40) * 128),
    'bound_short_area': req(3)[:12],
}
for kind, attr in [(3, 1), (3, 2), (3, 3), (3, 13), (3, 4), (4, 0), (8, 4), (8, 8), (8, 7), (9, 4), (9, 5), (10, 0)]:
    fields = u32(kind) + s('o') + (b'' if kind == 10 else u32(attr) + s('x'))
    seeds['op35_attr_k%d_a%d' % (kind, attr)] = req(35, fields, word=word(count=4))
seeds['op35_attr_k3_a3_count129'] = req(35, u32(3) + s('o') + u32(3) + s('x'), word=word(count=129))
seeds['op35_attr_k10_unterminated'] = req(35, u32(10) + s('o'), word=word(count=2, no_nul=True))
queries = {0: s('a') + u32(1) + s('b'), 1: s('a'), 2: s('a'), 3: b'', 4: s('a'), 5: s('a') + s('b'),
           6: s('a'), 7: s('a'), 10: s('a') + s('b') + s('c'), 11: s('a')}
for kind, fields in queries.items():
    seeds['op38_query_k%d' % kind] = req(38, u32(kind) + fields)

os.makedirs('corpus', exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join('corpus', name), 'wb') as f:
        f.write(data)
print(len(seeds), 'seeds')
