/* Removes the demo-data generator after use. */
DROP PROCEDURE SEED_DEMO;
DROP TABLE SEED_WORT;
COMMIT;
