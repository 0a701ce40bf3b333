-- Subscription set QUAL1/SET1 with one member: source SRCOWN.SRCTAB into the
-- user-copy target TOWN.TTAB, two plain columns and one column that kivload
-- does not copy (COL_TYPE B).  A member of another apply qualifier shows that
-- the queries keep to their own set.
INSERT INTO KIV.VIDOZUR_SUBS_SET (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, SOURCE_ALIAS, TARGET_ALIAS,
    CAPTURE_SCHEMA, TGT_CAPTURE_SCHEMA, ARCH_LEVEL)
  VALUES ('QUAL1', 'SET1', 'S', 'SRC', 'TGT', 'KIVCAP', 'KIVTCAP', '0801'),
         ('QUAL2', 'SET1', 'S', 'SRC', 'TGT', 'OTHERCAP', 'OTHERTCAP', '0801');

INSERT INTO KIV.VIDOZUR_SUBS_MEMBR (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, SOURCE_OWNER, SOURCE_TABLE,
    SOURCE_VIEW_QUAL, TARGET_OWNER, TARGET_TABLE, TARGET_STRUCTURE, PREDICATES)
  VALUES ('QUAL1', 'SET1', 'S', 'SRCOWN', 'SRCTAB', 0, 'TOWN', 'TTAB', 8, NULL),
         ('QUAL2', 'SET1', 'S', 'SRCOWN', 'SRCTAB', 0, 'TOWN', 'TTAB', 3, 'ID = 99');

INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE,
    COL_TYPE, TARGET_NAME, IS_KEY, COLNO, EXPRESSION)
  VALUES ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'A', 'ID', 'Y', 1, 'ID'),
         ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'A', 'NAME', 'N', 2, 'NAME'),
         ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'B', 'BEFORE_NAME', 'N', 3, 'NAME'),
         ('QUAL2', 'SET1', 'S', 'TOWN', 'TTAB', 'A', 'OTHER', 'N', 1, 'OTHER');
