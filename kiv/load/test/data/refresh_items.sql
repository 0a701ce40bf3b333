-- 30 rows of DEMO.ITEMS (the table of scripts/demo/source_tables.sql) for the
-- end-to-end tests of kivload: every column type, a NULL CODE on every 7th
-- row, a NOTE (CLOB) on every 4th row.
CREATE TABLE DEMO.DIGITS (D INTEGER NOT NULL);
INSERT INTO DEMO.DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
INSERT INTO DEMO.ITEMS (ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED, NOTE)
  SELECT I, 'item ' || RTRIM(CHAR(I)),
         CASE WHEN MOD(I, 7) = 0 THEN NULL ELSE 'C' || RTRIM(CHAR(MOD(I, 5))) END,
         I * 0.25, I / 7.0,
         DATE('2026-01-01') + I DAYS,
         TIMESTAMP('2026-01-01-00.00.00') + I SECONDS,
         CASE WHEN MOD(I, 4) = 0 THEN 'note ' || REPEAT('x', I * 10) END
    FROM (SELECT A.D * 10 + B.D + 1 AS I FROM DEMO.DIGITS A, DEMO.DIGITS B) X
   WHERE I <= 30;
DROP TABLE DEMO.DIGITS;
