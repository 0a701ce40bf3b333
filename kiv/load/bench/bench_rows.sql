-- The rows of DEMO.ITEMS (scripts/demo/source_tables.sql) for the refresh
-- benchmark: 1,000,000 rows for each row of DEMO.MILLIONS (M = 0, 1, ...),
-- which the benchmark creates and fills first; every column type of the
-- table, no CODE on every 7th row, no LOB values (NOTE stays null), so that
-- the rows alone are timed.
CREATE TABLE DEMO.DIGITS (D INTEGER NOT NULL);
INSERT INTO DEMO.DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
INSERT INTO DEMO.ITEMS (ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED)
  SELECT I, 'item ' || RTRIM(CHAR(I)),
         CASE WHEN MOD(I, 7) = 0 THEN NULL ELSE 'C' || RTRIM(CHAR(MOD(I, 1000))) END,
         I * 0.25, I / 7.0,
         DATE('2026-01-01') + MOD(I, 365) DAYS,
         TIMESTAMP('2026-01-01-00.00.00') + I SECONDS
    FROM (SELECT M.M * 1000000 + A.D * 100000 + B.D * 10000 + C.D * 1000 + E.D * 100 + F.D * 10 + G.D + 1 AS I
            FROM DEMO.MILLIONS M, DEMO.DIGITS A, DEMO.DIGITS B, DEMO.DIGITS C, DEMO.DIGITS E, DEMO.DIGITS F,
                 DEMO.DIGITS G) X;
DROP TABLE DEMO.DIGITS;
DROP TABLE DEMO.MILLIONS;
