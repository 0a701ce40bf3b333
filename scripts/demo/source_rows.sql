-- 100,000 rows of DEMO.ITEMS: every column type of the table, a NOTE (CLOB)
-- on every 20th row, no CODE on every 7th.
CREATE TABLE DEMO.DIGITS (D INTEGER NOT NULL);
INSERT INTO DEMO.DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
INSERT INTO DEMO.ITEMS (ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED, NOTE)
  SELECT I, 'item ' || RTRIM(CHAR(I)),
         CASE WHEN MOD(I, 7) = 0 THEN NULL ELSE 'C' || RTRIM(CHAR(MOD(I, 1000))) END,
         I * 0.25, I / 7.0,
         DATE('2026-01-01') + MOD(I, 365) DAYS,
         TIMESTAMP('2026-01-01-00.00.00') + I SECONDS,
         CASE WHEN MOD(I, 20) = 0 THEN 'Note on item ' || RTRIM(CHAR(I)) || ': ' || REPEAT('lorem ipsum ', MOD(I, 97) + 1) END
    FROM (SELECT A.D * 10000 + B.D * 1000 + C.D * 100 + E.D * 10 + F.D + 1 AS I
            FROM DEMO.DIGITS A, DEMO.DIGITS B, DEMO.DIGITS C, DEMO.DIGITS E, DEMO.DIGITS F) X;
DROP TABLE DEMO.DIGITS;
